import io
import logging
import sys
import threading


class Stamp(logging.Formatter):
    def formatTime(self, record, datefmt, zone="UTC"):
        return zone


class Lines(io.RawIOBase):
    def __init__(self):
        super().__init__()
        self.left = [b"a\n", b"b\n"]

    def readable(self):
        return True

    def readline(self, size=-1):
        return self.left.pop(0) if self.left else b""


class Worker(threading.Thread):
    def run(self, note="ran"):
        print(note)


def shown(value, prefix):
    return prefix + value


handler = logging.StreamHandler(sys.stdout)
handler.setFormatter(Stamp("%(asctime)s %(message)s"))
log = logging.getLogger("demo")
log.addHandler(handler)
log.warning(shown("hi", ">"))
print(list(Lines()))
worker = Worker()
worker.start()
worker.join()
