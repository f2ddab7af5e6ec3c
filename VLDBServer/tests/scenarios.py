"""End-to-end scenarios against a running database server: scenarios.py NAME PORT ARGS...
Each scenario raises AssertionError on a fault and prints OK when it passed."""
import json
import os
import shutil
import socket
import stat
import struct
import sys
import time
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from dbclient import Client  # noqa: E402

CONNECT, GET_CFG, SET_CFG, CFG_IDS, GET_DATA, SET_DATA = 3, 4, 5, 6, 7, 8
GET_INFO, UPDATE_INFO, SAVE_PACK, GET_PACK, MOVE_DOC = 10, 11, 12, 14, 20
BACKUP, RESTORE, CLEANUP, DB_NAMES, DB_INFO, MONITOR = 16, 17, 18, 19, 21, 22


# A complete mailing record: a new mailing is stored only with every field given.
RECORD = {"id": "m1", "f": "inbox", "s": 100, "t": 5, "dc": 1, "lp": 1, "pc": 1, "sb": 1, "rc": 1, "ti": "T",
          "tx": "x", "cfg": "c"}


def connect(port, name, mode=0):
    client = Client(port)
    client.send(CONNECT, {"n": name, "m": mode})
    return client, client.recv()


def put(client, doc, name, data):
    client.send(SET_DATA, {"d": doc, "n": name, "sz": len(data)}, data)
    client.recv()


def get(client, doc, name):
    client.send(GET_DATA, {"d": doc, "n": name})
    size = client.recv().get("sz", 0)
    return client.read_exact(size) if size else b""


def listing(root):
    found = []
    for folder, dirs, files in os.walk(root):
        for entry in dirs + files:
            found.append(os.path.relpath(os.path.join(folder, entry), root))
    return sorted(found)


def frame(tag, body):
    return bytes([tag]) + struct.pack("<Q", len(body)) + body


def bad_input(port, root):
    keeper, answer = connect(port, "sizes")
    assert answer == {}, answer
    put(keeper, "doc", "p", b"kept")
    before = listing(root)
    cases = [
        ("tag 0", frame(0, b"{}"), False),
        ("tag 2", frame(2, b"{}"), False),
        ("tag 23", frame(23, b"{}"), False),
        ("tag 255", frame(255, b"{}"), False),
        ("length 0", bytes([CONNECT]) + struct.pack("<Q", 0), False),
        ("length over the limit", bytes([CONNECT]) + struct.pack("<Q", 0xA00001), False),
        ("truncated body", bytes([CONNECT]) + struct.pack("<Q", 50) + b'{"n": "x"', True),
        ("not an object", frame(CONNECT, b"[1, 2]"), False),
        ("required key missing", frame(CONNECT, b'{"m": 0}'), False),
        ("get pack before connect", frame(GET_PACK, b'{"r": {"id": "x", "f": "inbox", "s": 100, "t": 1}}'), False),
        ("get data before connect", frame(GET_DATA, b'{"d": "doc", "n": "p"}'), False),
    ]
    for label, data, half_close in cases:
        client = Client(port, timeout=20)
        client.send_raw(data)
        if half_close:
            client.sock.shutdown(socket.SHUT_WR)
        assert client.closed(), label
        client.close()
    # Bound connections: an oversize announced payload, and ids that are not one name.
    for label, tag, body in [
        ("oversize sz", SET_DATA, {"d": "doc", "n": "p", "sz": 1 << 40}),
        ("document id ..", SET_DATA, {"d": "..", "n": "p", "sz": 1}),
        ("data name with a slash", GET_DATA, {"d": "doc", "n": "../../x"}),
    ]:
        client, answer = connect(port, "sizes")
        client.send(tag, body, b"x" if body.get("sz") == 1 else b"")
        assert client.closed(), label
        client.close()
    for name in ["a/b", "..", "c:d"]:
        client, answer = connect(port, name)
        assert answer.get("e") == 'Database name "%s" is invalid' % name, answer
        client.close()
    assert get(keeper, "doc", "p") == b"kept"
    assert listing(root) == before, (before, listing(root))


def storage(port, root):
    client, answer = connect(port, "sales", 1)
    assert answer == {"e": "Database sales does not exist"}, answer
    assert not os.path.exists(os.path.join(root, "sales"))
    # The same name again opens it this time: the first Connect opened nothing.
    client.send(CFG_IDS, {"p": ""})
    assert client.closed()
    client, answer = connect(port, "sales", 1)
    assert answer == {"e": "Database sales does not exist"}, answer
    client.send(CONNECT, {"n": "Sales", "m": 0})
    assert client.recv() == {}
    client.send(CONNECT, {"n": "sales", "m": 1})
    assert client.recv() == {}
    client.send(SET_CFG, {"k": "part/1", "v": {"a": 1}})
    client.recv()
    client.send(GET_CFG, {"k": "part/1"})
    assert client.recv() == {"v": {"a": 1}}
    client.send(GET_CFG, {"k": "part/2"})
    assert client.recv().get("v") is None
    client.send(CFG_IDS, {"p": "part/"})
    assert client.recv() == {"l": ["part/1"]}
    data = os.urandom(300000)
    put(client, "doc1", "p1", data)
    assert get(client, "doc1", "p1") == data
    # A missing page is answered as an error, and the connection serves on.
    client.send(GET_DATA, {"d": "doc1", "n": "p2"})
    assert client.recv() == {"sz": 0, "e": 'Can not find file "doc1/p2"'}
    put(client, "doc1", "empty", b"")
    client.send(GET_DATA, {"d": "doc1", "n": "empty"})
    assert client.recv() == {"sz": 0}
    assert get(client, "doc1", "p1") == data
    meta = b"serialised mailing"
    client.send(SAVE_PACK, {"r": RECORD, "sz": len(meta)}, meta)
    client.recv()
    client.send(GET_INFO, {"id": "m1"})
    record = client.recv()["r"]
    assert record["id"] == "m1" and record["f"] == "inbox", record
    client.send(GET_PACK, {"r": {"id": "m1", "f": "inbox", "s": 100, "t": 5}})
    answer = client.recv()
    assert client.read_exact(answer["sz"]) == meta


def report(port, root):
    client, _ = connect(port, "vlconfig")
    client.close()
    client, _ = connect(port, "root.db")
    client.send(DB_NAMES, {})
    names = client.recv()["l"]
    assert "vlconfig" not in names and "root.db" in names, names
    client.send(DB_INFO, {"n": "", "d": False})
    text = client.recv()["r"]
    assert text.startswith("Vellomar database server\n"), text
    assert "\n\n2 opened databases\ntotal 3 databases:\n" in text, text
    assert "\n\tsales\t\t\t\tnot opened" in text, text
    assert "\n\tvlconfig\t\t\tactive (no clients connected)" in text, text
    assert "\n\troot.db\t\t\t\tactive (1 client connection)" in text, text
    assert not text.endswith("\n")
    client.send(DB_INFO, {"n": "root.db", "d": False})
    text = client.recv()["r"]
    assert ("\n2 opened databases\nroot.db\t\t\t\tactive (1 client connection)\n\tcontains 0 documents"
                         "\n\tsize ") in text, text
    for name in ["missing", "../etc", "a/b"]:
        client.send(DB_INFO, {"n": name, "d": True})
        text = client.recv()["r"]
        assert text.endswith(name + "\t" * ((31 - len(name)) // 8 + 1) + "does not exist"), text


def read_stream(client):
    messages = client.stream()
    assert messages, "empty stream"
    return messages


def backup_restore(port, root, backups, out):
    client, _ = connect(port, "arch")
    put(client, "doc1", "p1", b"old")
    client.send(BACKUP, {"p": ""})
    messages = read_stream(client)
    assert messages[0] == {"perc": 0, "msg": "Starting Database Backup..."}, messages
    assert messages[-1]["perc"] == 100, messages
    assert [m["perc"] for m in messages] == sorted(m["perc"] for m in messages), messages
    default = os.path.join(backups, "arch.vlbak")
    assert stat.S_IMODE(os.stat(default).st_mode) == 0o600
    with zipfile.ZipFile(default) as archive:
        names = archive.namelist()
        assert archive.testzip() is None
        assert "originDB.txt" in names and "d\\doc1\\p1" in names and "vldb.edb" in names, names
        assert archive.read("d\\doc1\\p1") == b"old"
        assert archive.read("originDB.txt").decode().split("\n")[1] == "arch"
    client.send(BACKUP, {"p": out + "/"})
    read_stream(client)
    assert zipfile.ZipFile(os.path.join(out, "arch.vlbak")).testzip() is None
    client.send(BACKUP, {"p": os.path.join(out, "my")})
    read_stream(client)
    mine = os.path.join(out, "my.vlbak")
    kept = open(mine, "rb").read()
    # A backup that fails keeps the archive it would have replaced.
    os.mkdir(mine + ".partial")
    open(os.path.join(mine + ".partial", "blocker"), "w").close()
    client.send(BACKUP, {"p": mine})
    messages = read_stream(client)
    assert messages[-1]["msg"].startswith("DB operation failed. "), messages
    assert client.closed()
    assert open(mine, "rb").read() == kept
    shutil.rmtree(mine + ".partial", ignore_errors=True)

    # Forced restore of arch's archive into b.
    other, _ = connect(port, "b")
    other.send(RESTORE, {"p": default, "a": False})
    messages = read_stream(other)
    assert messages[0]["msg"] == "Starting Database Restore...", messages
    assert messages[-2]["msg"] == "Finished restore for b", messages
    assert get(other, "doc1", "p1") == b"old"
    other.close()

    # The folder form restores into the archive's own database, whatever its file name.
    client, _ = connect(port, "arch")
    put(client, "doc1", "p1", b"new")
    client.close()
    folder = os.path.join(out, "all")
    os.mkdir(folder)
    shutil.copy(default, os.path.join(folder, "b.vlbak"))
    open(os.path.join(folder, "notes.txt"), "w").close()
    time.sleep(0.5)
    loose = Client(port)
    loose.send(RESTORE, {"p": folder, "a": True})
    messages = read_stream(loose)
    assert messages[-2]["msg"] == "Finished restore for arch", messages
    client, _ = connect(port, "arch")
    assert get(client, "doc1", "p1") == b"old"

    # A client on this machine too has backups written only where the settings allow.
    elsewhere = os.path.join(os.path.dirname(out), "elsewhere")
    for path in (os.path.join(elsewhere, "dir", "x.vlbak"), os.path.join(out, "..", "elsewhere", "y")):
        client, _ = connect(port, "arch")
        client.send(BACKUP, {"p": path})
        messages = read_stream(client)
        assert messages[-1]["msg"].startswith("DB operation failed. The path "), messages
        assert "is outside the folders where backups may be" in messages[-1]["msg"], messages
        assert not os.path.exists(elsewhere), path


def cleanup(port, root):
    loose = Client(port)
    loose.send(CLEANUP, {"u": []})
    messages = read_stream(loose)
    assert messages[-1] == {"perc": 100, "msg": "DB operation failed. No database associated with current connection. "
                                                "Connect command failed?"}, messages
    assert loose.closed()
    client, _ = connect(port, "tidy")
    client.send(CLEANUP, {"u": []})
    assert read_stream(client)[-1] == {"perc": 100, "msg": "No data found"}
    for doc in ["used", "recent", "stale"]:
        put(client, doc, "p", b"x")
    stale = os.path.join(root, "tidy", "d", "stale")
    os.utime(stale, (time.time() - 100000, time.time() - 100000))
    client.send(CLEANUP, {"u": ["used"]})
    messages = read_stream(client)
    assert messages[-1] == {"perc": 100, "msg": 'Finished cleanup for "tidy"'}, messages
    assert sorted(os.listdir(os.path.join(root, "tidy", "d"))) == ["recent", "used"]


def monitor(port, root, backups):
    client, _ = connect(port, "mon")
    client.send(BACKUP, {"p": ""})
    read_stream(client)
    watcher = Client(port)
    watcher.send(MONITOR, {"n": "mon"})
    assert watcher.recv() == {"perc": 0, "msg": ""}
    meta = b"m"
    client.send(SAVE_PACK, {"r": RECORD, "sz": 1}, meta)
    client.recv()
    assert watcher.recv() == {"perc": 1, "msg": 'm1\n["inbox"]'}
    client.send(RESTORE, {"p": "", "a": False})
    assert watcher.recv() == {"perc": 2, "msg": ""}
    read_stream(client)


def ping(port):
    watcher = Client(port, timeout=10)
    watcher.send(MONITOR, {"n": "quiet"})
    assert watcher.recv() == {"perc": 0, "msg": ""}
    assert watcher.recv() == {"perc": 0, "msg": ""}


def crash_prepare(port):
    client, _ = connect(port, "crash")
    put(client, "doc1", "p1", b"old")
    client.send(SET_CFG, {"k": "big", "v": {"pad": "x" * 4000000}})
    client.recv()
    client.send(BACKUP, {"p": ""})
    read_stream(client)
    put(client, "doc1", "p1", b"new")


def signal_when(client, prefix, pid, signal):
    """Sends the server a signal once the progress stream reaches a message starting with prefix."""
    while True:
        message = client.recv()
        if message.get("msg", "").startswith(prefix):
            os.kill(int(pid), signal)
            return


def crash_restore(port, pid):
    client, _ = connect(port, "crash")
    client.send(RESTORE, {"p": "", "a": False})
    signal_when(client, "Metadata restore", pid, 9)


def crash_check(port, root):
    client, answer = connect(port, "crash", 1)
    assert answer == {}, answer
    assert get(client, "doc1", "p1") in (b"old", b"new")
    client.send(GET_CFG, {"k": "big"})
    assert len(client.recv()["v"]["pad"]) == 4000000
    assert not os.path.exists(os.path.join(root, "db.temp", "crash"))


def acked_kill(port, pid):
    """Everything acknowledged right after the database was created, then kill -9."""
    client, answer = connect(port, "fresh")
    assert answer == {}, answer
    put(client, "doc1", "p1", b"page one")
    client.send(SAVE_PACK, {"r": RECORD, "sz": 1}, b"m")
    client.recv()
    client.send(UPDATE_INFO, {"r": {"id": "m1", "f": "sent", "s": 7}})
    client.recv()
    os.kill(int(pid), 9)


def acked_check(port):
    client, answer = connect(port, "fresh", 1)
    assert answer == {}, answer
    assert get(client, "doc1", "p1") == b"page one"
    client.send(GET_INFO, {"id": "m1"})
    record = client.recv()["r"]
    assert record["f"] == "sent" and record["s"] == 7 and record["ti"] == "T", record


# Members of the pack record with a value of the wrong type or out of range.
WRONG_MEMBERS = [
    ("s", "5"), ("s", 1.5), ("s", None), ("s", [7]), ("s", 2 ** 31), ("s", -2 ** 31), ("s", 2 ** 40), ("s", True),
    ("t", "x"), ("t", 1e300), ("t", None), ("f", 5), ("f", None), ("f", ["inbox"]), ("ti", 7), ("ti", None),
    ("tx", {}), ("cfg", 1), ("dc", "1"), ("lp", 0.5), ("pc", 2 ** 32), ("sb", "1"), ("rc", None),
    ("us", {}), ("us", [1]), ("us", [{"s": 9}]), ("us", [{"s": 0, "p": -1}]),
]


def wrong_types(port):
    client, answer = connect(port, "types")
    assert answer == {}, answer
    client.send(SAVE_PACK, {"r": RECORD, "sz": 1}, b"m")
    client.recv()
    client.send(GET_INFO, {"id": "m1"})
    before = client.recv()["r"]
    for key, value in WRONG_MEMBERS:
        writer, _ = connect(port, "types")
        writer.send(UPDATE_INFO, {"r": {"id": "m1", key: value}})
        assert writer.closed(), (key, value)
        writer.close()
        client.send(GET_INFO, {"id": "m1"})
        after = client.recv()["r"]
        assert after == before, (key, value, after)
    # Absent members keep their meaning: only what is given changes.
    client.send(UPDATE_INFO, {"r": {"id": "m1", "s": 2 ** 31 - 1}})
    client.recv()
    client.send(GET_INFO, {"id": "m1"})
    after = client.recv()["r"]
    assert after == dict(before, s=2 ** 31 - 1), after


def make_archive(path, entries):
    with zipfile.ZipFile(path, "w") as archive:
        for name, data in entries:
            archive.writestr(name, data)


def crafted_archive(port, root, backups, outside):
    """An archive whose entries are named like the restore's own files steers nothing."""
    client, answer = connect(port, "victim")
    assert answer == {}, answer
    put(client, "doc1", "p1", b"kept")
    journal = '{"state": "stashed", "stashes": [{"folder": "%s/", "stash": "%s/", "sub": ""}]}' % (outside, outside)
    archive = os.path.join(backups, "crafted.vlbak")
    make_archive(archive, [
        ("originDB.txt", "x\nvictim"),
        ("restore.journal", journal),
        ("db.restore\\planted.txt", "planted"),
        ("db.restore\\vldb.edb-wal", "foreign log"),
        ("dblog.restore\\planted.txt", "planted"),
        ("esl-backup.manifest", "not a manifest"),
        ("d\\doc1\\p1", "from the archive"),
    ])
    before = set(listing(os.path.join(root, "victim")))
    client.send(RESTORE, {"p": archive, "a": False})
    messages = read_stream(client)
    assert messages[-1]["msg"].startswith("DB operation failed. "), messages
    # The engine's log files go when the database closes for the restore; nothing comes.
    after = set(listing(os.path.join(root, "victim")))
    assert after <= before, after - before
    client, answer = connect(port, "victim", 1)
    assert answer == {}, answer
    assert get(client, "doc1", "p1") == b"kept"


def named_backup(port):
    client, answer = connect(port, "named")
    assert answer == {}, answer
    client.send(SET_CFG, {"k": "part", "v": {"n": 1}})
    client.recv()
    client.send(BACKUP, {"p": ""})
    read_stream(client)


def named_restore(port):
    """An archive made under another DBFileName brings back its data, not an empty database."""
    client, answer = connect(port, "named")
    assert answer == {}, answer
    client.send(SET_CFG, {"k": "part", "v": {"n": 2}})
    client.recv()
    client.send(RESTORE, {"p": "", "a": False})
    assert read_stream(client)[-2]["msg"] == "Finished restore for named"
    client.send(GET_CFG, {"k": "part"})
    assert client.recv() == {"v": {"n": 1}}


def restore_by_folder(port, root, out):
    """A folder restore of an archive of another database makes no folder after the file name."""
    client, answer = connect(port, "source")
    assert answer == {}, answer
    put(client, "doc1", "p1", b"source page")
    client.send(BACKUP, {"p": out + "/"})
    read_stream(client)
    client.close()
    folder = os.path.join(out, "all")
    os.mkdir(folder)
    shutil.move(os.path.join(out, "source.vlbak"), os.path.join(folder, "ghost.vlbak"))
    loose = Client(port)
    loose.send(RESTORE, {"p": folder, "a": True})
    messages = read_stream(loose)
    assert messages[-2]["msg"] == "Finished restore for source", messages
    assert not os.path.exists(os.path.join(root, "ghost")), listing(os.path.join(root, "ghost"))
    client, _ = connect(port, "source", 1)
    assert get(client, "doc1", "p1") == b"source page"


def refused(port, name, stash):
    """A database whose interrupted restore could not be rolled back is refused, its stash kept."""
    before = listing(stash)
    client, answer = connect(port, name)
    assert "could not be rolled back" in answer.get("e", ""), answer
    client.close()
    loose = Client(port)
    loose.send(RESTORE, {"p": "", "a": True})
    read_stream(loose)
    assert listing(stash) == before, (before, listing(stash))


def hold_many(port, count):
    """count databases open at once, each by a connection of its own."""
    clients = []
    for i in range(int(count)):
        client, answer = connect(port, "many%d" % i)
        assert answer == {}, (i, answer)
        clients.append(client)
    for client in clients:
        client.send(CFG_IDS, {"p": ""})
        assert client.recv() == {"l": []}


def open_one_by_one(port, count):
    """count databases opened one after the other, each closed before the next."""
    for i in range(int(count)):
        client, answer = connect(port, "seq%d" % i)
        assert answer == {}, (i, answer)
        client.send(SET_CFG, {"k": "k", "v": {"i": i}})
        client.recv()
        client.close()


def descriptors_run_out(port):
    """Past the descriptor budget a Connect is refused in words and the server goes on."""
    clients = []
    refusal = None
    for i in range(400):
        client, answer = connect(port, "full%d" % i)
        if answer != {}:
            refusal = answer.get("e", "")
            client.close()
            break
        clients.append(client)
    assert refusal is not None, "no refusal within 400 databases"
    assert refusal.startswith("Too many open databases"), refusal
    assert len(clients) >= 10, len(clients)
    for client in clients:
        client.send(CFG_IDS, {"p": ""})
        assert client.recv() == {"l": []}
    for client in clients[:5]:
        client.close()
    time.sleep(0.5)
    client, answer = connect(port, "after")
    assert answer == {}, answer


def ping_rate(port):
    """Pings of a quiet database come no closer than a period apart (period 1 s, stamps of 1 s)."""
    watcher = Client(port, timeout=10)
    watcher.send(MONITOR, {"n": "quiet"})
    assert watcher.recv() == {"perc": 0, "msg": ""}
    watcher.sock.settimeout(0.2)
    pings = 0
    end = time.time() + 3.5
    while time.time() < end:
        try:
            assert watcher.recv() == {"perc": 0, "msg": ""}
            pings += 1
        except socket.timeout:
            pass
    assert 1 <= pings <= 2, pings


def backup_kill(port, pid):
    client, _ = connect(port, "bk")
    put(client, "doc1", "p1", b"old")
    client.send(BACKUP, {"p": ""})
    read_stream(client)
    for i in range(40):
        put(client, "doc%d" % i, "p", os.urandom(200000))
    client.send(BACKUP, {"p": ""})
    signal_when(client, "Compressing binaries", pid, 9)


def old_backup_kept(port, name, backups, new_entry):
    """The database and its previous archive are whole after a backup that did not finish."""
    client, answer = connect(port, name, 1)
    assert answer == {}, answer
    assert get(client, "doc1", "p1") == b"old"
    with zipfile.ZipFile(os.path.join(backups, name + ".vlbak")) as archive:
        assert archive.testzip() is None
        assert archive.read("d\\doc1\\p1") == b"old"
        assert new_entry not in archive.namelist()
    return client


def backup_check(port, backups):
    client = old_backup_kept(port, "bk", backups, "d\\doc5\\p")
    client.send(BACKUP, {"p": ""})
    assert read_stream(client)[-1]["perc"] == 100
    with zipfile.ZipFile(os.path.join(backups, "bk.vlbak")) as archive:
        assert "d\\doc5\\p" in archive.namelist()


BIG_DOCS, BIG_PAGE = 60, 4 << 20


def stop_prepare(port, root):
    client, answer = connect(port, "stop")
    assert answer == {}, answer
    put(client, "doc1", "p1", b"old")
    client.send(BACKUP, {"p": ""})
    read_stream(client)
    # Pages that take a while to compress, written beside the server as a client would.
    for i in range(BIG_DOCS):
        folder = os.path.join(root, "stop", "d", "big%d" % i)
        os.makedirs(folder)
        with open(os.path.join(folder, "p"), "wb") as page:
            page.write(os.urandom(BIG_PAGE))


def stop_backup(port, pid):
    client, answer = connect(port, "stop", 1)
    assert answer == {}, answer
    client.send(BACKUP, {"p": ""})
    signal_when(client, "Compressing binaries", pid, 15)


def stop_check(port, backups):
    old_backup_kept(port, "stop", backups, "d\\big0\\p")
    assert os.listdir(backups) == ["stop.vlbak"], os.listdir(backups)

def sync_work(port):
    """A page into a new document of a new database, the document moved to another
    database, and a restore that puts the page folder back."""
    client, answer = connect(port, "synced")
    assert answer == {}, answer
    put(client, "doc1", "p1", b"page")
    put(client, "doc2", "p1", b"page")
    client.send(BACKUP, {"p": ""})
    read_stream(client)
    target, answer = connect(port, "target")
    assert answer == {}, answer
    client.send(MOVE_DOC, {"d": "doc1", "t": "target"})
    client.recv()
    assert get(target, "doc1", "p1") == b"page"
    client.send(RESTORE, {"p": "", "a": False})
    assert read_stream(client)[-2]["msg"] == "Finished restore for synced"


def json_frame(tag, obj, payload=b""):
    return frame(tag, json.dumps(obj).encode()) + payload


def pipelined_burst(port, connect, commands):
    """Connect and the commands in one write on a new connection: Connect's answer and
    whether the rest was answered (their answers, or None when the server closed)."""
    client = Client(port)
    client.send_raw(json_frame(CONNECT, connect) + b"".join(json_frame(*command) for command in commands))
    answer = client.recv()
    rest = None
    if answer == {}:
        rest = [client.recv() for _ in commands]
    else:
        assert "Too many open databases" in answer.get("e", ""), answer
        assert client.closed(), answer
    client.close()
    return answer, rest


def answered_burst(port, connect, commands):
    """pipelined_burst until its Connect is answered (a refused one is written again on a
    new connection a little later, as a client would): the answers of the commands."""
    for _ in range(200):
        answer, rest = pipelined_burst(port, connect, commands)
        if rest is not None:
            return rest
        time.sleep(0.01)
    raise AssertionError("Connect %s refused 200 times in a row: %s" % (connect, answer))


def pipelined_reconnects(port, rounds):
    """New connections, each writing Connect and its commands at once, right after the
    previous connection let its database go (the server is limited to one open database,
    so each Connect closes the other, dormant one and opens its own afresh). A Connect may
    be refused while the server has not yet seen the previous connection end (a busy
    machine can refuse many in a row), and is then written again; a Connect that was
    answered is in effect for every command written after it."""
    names = ["left", "right"]
    for name in names:
        answered_burst(port, {"n": name, "m": 0}, [(SAVE_PACK, {"r": RECORD, "sz": 1}, b"m")])
    for i in range(int(rounds)):
        name = names[i % 2]
        rest = answered_burst(port, {"n": name, "m": 1},
                              [(UPDATE_INFO, {"r": {"id": "m1", "s": i}}), (GET_INFO, {"id": "m1"})])
        assert rest[1]["r"]["s"] == i, (i, rest)
        fresh = "fresh%d" % i
        rest = answered_burst(port, {"n": fresh, "m": 0},
                              [(SAVE_PACK, {"r": dict(RECORD, s=i), "sz": 1}, b"m"), (GET_INFO, {"id": "m1"})])
        assert rest[1]["r"]["s"] == i, (fresh, rest)


if __name__ == "__main__":
    globals()[sys.argv[1]](*sys.argv[2:])
    print("OK")
