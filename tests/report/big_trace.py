"""A synthetic trace of N calls for the page tests and the bench: groups of
one script action, one call into the module and three calls it makes back
into the host, nested one level deeper (so three quarters of the calls go
out)."""
import json


def write_big_trace(path, calls):
    groups = calls // 4
    seq = 0
    with open(path, "w", encoding="utf-8") as f:
        f.write(json.dumps({"dir": "header", "format": "kophost-trace", "version": 2,
                            "tool": "kophost bench", "module": "hueworkshop.so",
                            "componentPath": "", "skin": "Basalt", "theme": 0, "appDir": "",
                            "store": "memory", "storeValues": {}}) + "\n")
        for g in range(groups):
            seq += 1
            f.write(json.dumps({"seq": seq, "depth": 0, "dir": "action", "from": "script",
                                "text": "skin-event 400 %d" % g}) + "\n")
            seq += 1
            f.write(json.dumps({"seq": seq, "depth": 0, "dir": "host>module", "from": "host",
                                "to": "callback#%d" % (g % 7), "iface": "skinCallback",
                                "msg": 100, "op": "skinEvent", "args": [{"int": 400}, {"int": g}],
                                "done": True, "handled": True, "stored": True,
                                "result": {"int": 1}}) + "\n")
            for m in range(3):
                seq += 1
                f.write(json.dumps({"seq": seq, "depth": 1, "dir": "module>host", "from": "module",
                                    "to": "skinService", "iface": "skinService",
                                    "msg": 200 + m, "op": "op%d" % m,
                                    "args": [{"str": "part %d of group %d" % (m, g)}],
                                    "done": True, "handled": m != 2, "stored": m == 0,
                                    "result": {"int": m}}) + "\n")
    return groups * 4, groups * 5
