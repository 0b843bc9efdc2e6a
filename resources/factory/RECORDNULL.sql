-- The blank operation-record database (RECORDNULL.db): copied in place of
-- RECORD.db at every change of day.
CREATE TABLE RECORD(recordtime TEXT, recordpassword TEXT, remarks TEXT, recordtype TEXT);
