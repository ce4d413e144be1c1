import enum
import json
import logging
import sys
import threading

from mixins import Lenient, Plain, SetMixin, StampMixin


class RunMixin:
    def run(self, note="ran"):
        print(note)


class Color(Lenient, enum.Enum):
    RED = "red"


class Stamp(StampMixin, logging.Formatter):
    pass


class Encoder(SetMixin, json.JSONEncoder):
    pass


class Worker(RunMixin, threading.Thread):
    pass


handler = logging.StreamHandler(sys.stdout)
handler.setFormatter(Stamp("%(asctime)s %(message)s"))
log = logging.getLogger("demo")
log.addHandler(handler)
log.warning("hi")
print(Color("RED"))
print(json.dumps({"s": {2, 1}}, cls=Encoder))
print(Plain().default(3, "given"))
worker = Worker()
worker.start()
worker.join()
