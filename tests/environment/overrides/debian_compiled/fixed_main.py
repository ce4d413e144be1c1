import datetime

import attr
from lxml import etree


class Node(etree.ElementBase):
    def _init(self, mark="*"):
        self.set("mark", mark)

    def tagged(self, suffix="!"):
        return self.tag + suffix


class Lookup(etree.CustomElementClassLookup):
    def lookup(self, node_type, document, namespace, name, fallback=None):
        return Node


@attr.s
class Point:
    x = attr.ib()

    def __attrs_post_init__(self, note="made"):
        print(note, self.x)


class Zone(datetime.tzinfo):
    def utcoffset(self, dt, hours=2):
        return datetime.timedelta(hours=hours)

    def dst(self, dt):
        return datetime.timedelta(0)

    def tzname(self, dt):
        return "Z"


parser = etree.XMLParser()
parser.set_element_class_lookup(Lookup())
root = etree.fromstring("<a><b/></a>", parser)
print(root.get("mark"), root.tagged(), root[0].tagged("?"))
Point(1)
stamp = datetime.datetime(2020, 1, 1, tzinfo=Zone())
print(stamp.isoformat())
