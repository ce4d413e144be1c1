import argparse
import logging
import sys
import threading


class Stamp(logging.Formatter):
    def formatTime(self, record, datefmt=None, zone="UTC"):
        return zone


class Wrapping(argparse.HelpFormatter):
    def _split_lines(self, text, width, marker="|"):
        return [marker + text]


class Worker(threading.Thread):
    def run(self, note="ran"):
        print(note)


class LevelMixin:
    def format(self, record, upper=True):
        return record.getMessage().upper() if upper else record.getMessage()


class Loud(LevelMixin, logging.Formatter):
    pass


class Plain:
    def run(self, note):
        return note


def shown(value, prefix):
    return prefix + value


handler = logging.StreamHandler(sys.stdout)
handler.setFormatter(Stamp("%(asctime)s %(message)s"))
log = logging.getLogger("demo")
log.addHandler(handler)
log.warning(shown("hi", ">"))
handler.setFormatter(Loud())
log.warning("quiet")
parser = argparse.ArgumentParser(prog="demo", formatter_class=Wrapping)
parser.add_argument("--level", help="how loud")
print(parser.format_help())
worker = Worker()
worker.start()
worker.join()
print(Plain().run("given"))
