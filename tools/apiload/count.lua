-- wrk script: counts replies by status over all threads and prints one line
-- "ok N busy N other N ok_rps X p99_ms X errors connect read write status timeout".
local threads = {}

function setup(thread)
  table.insert(threads, thread)
end

function init(args)
  ok, busy, other = 0, 0, 0
end

function response(status, headers, body)
  if status == 200 then
    ok = ok + 1
  elseif status == 503 then
    busy = busy + 1
  else
    other = other + 1
  end
end

function done(summary, latency, requests)
  local o, b, x = 0, 0, 0
  for _, t in ipairs(threads) do
    o = o + t:get("ok")
    b = b + t:get("busy")
    x = x + t:get("other")
  end
  local seconds = summary.duration / 1e6
  local e = summary.errors
  io.write(string.format("ok %d busy %d other %d ok_rps %.1f p99_ms %.2f errors %d %d %d %d %d\n",
    o, b, x, o / seconds, latency:percentile(99) / 1000, e.connect, e.read, e.write, e.status, e.timeout))
end
