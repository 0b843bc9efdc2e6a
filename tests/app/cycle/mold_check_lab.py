"""The mold check a lab can make fail and pass on the real monitor: one grey
camera (320 x 240) whose picture shows a white square (a part left in the
mold) or not, and the mold check's one region over the square that counts
its white pixels. No alignment, no positioning, no re-detections: the region
is checked where it stands."""
import sqlite3

W, H = 320, 240
SQUARE = (100, 100, 20, 20)
# The region's corners are stored in screen pixels, 6 and 4.5 per image
# pixel: image (90, 90) .. (130, 130).
REGION_ON_SCREEN = (540, 405, 780, 585)
SERIAL = "SIMCAM0001"


def picture(with_square=True):
    """The camera's picture as a PGM file's bytes."""
    x0, y0, w, h = SQUARE
    rows = []
    for y in range(H):
        row = bytearray([60] * W)
        if with_square and y0 <= y < y0 + h:
            row[x0:x0 + w] = bytes([255] * w)
        rows.append(bytes(row))
    return b"P5\n%d %d\n255\n" % (W, H) + b"".join(rows)


def set_up(lab, pictures):
    """Before start(): the one camera showing simimages/<first name> of
    `pictures` ({file name: with_square}), the pictures written, the mold
    check's region. Returns the simcamera configuration."""
    names = list(pictures)
    camera = {"serial": SERIAL, "color": False, "width": W, "height": H, "fps": 10,
              "images": "simimages/" + names[0]}
    config = {"pluginName": "SimCamera", "simulated": False, "cameras": [camera]}
    lab.set_simcamera(config)
    for name, square in pictures.items():
        with open(lab.path("Plugins", "Cameras", "simimages", name), "wb") as f:
            f.write(picture(square))
    lab.set_sysparam_fields("system12", {0: 0})
    lab.set_sysparam_fields("system1", {3: -1, 6: 0})
    with sqlite3.connect(lab.path("PARAM.db")) as db:
        x1, y1, x2, y2 = REGION_ON_SCREEN
        db.execute("update cammer0 set value=? where name='detect1'", ("1 0 0 0 0 0 0 0 0",))
        # parameters C A B, white area, rectangle, output 0
        db.execute("insert into cammer0(name, value) values('ROI1-0', ?)",
                   ("0 128 10 5 1 0 0 %d %d %d %d" % (x1, y1, x2, y2),))
    db.close()
    return config
