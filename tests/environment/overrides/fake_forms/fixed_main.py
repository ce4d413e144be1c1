import fwcalls
import fwforms
import fwstar
import fwvisit
from fwfactory import Public
from fwforms import *
from mid import Middle

try:
    from fwforms import commands
except ImportError:
    commands = None

BaseCommand = fwforms.Command


class Tag(fwcalls.Processor):
    def run(self, root, tag="tagged"):
        return (root, tag)

    def convert(self, value, scale=10):
        return value * scale

    def helper(self, value, weight):
        return value * weight


class Dispatch(fwvisit.Visitor):
    def visit_int(self, node, scale=3):
        return node * scale


class Doc(fwstar.Loader):
    def construct_document(self, node, tag="doc"):
        return (node, tag)


class Stepper(Public):
    def step(self, how="mine"):
        return how


class ByAlias(BaseCommand):
    def invoke(self, ctx, extra="alias"):
        return (ctx, extra)


class ByStar(Command):
    def invoke(self, ctx, extra="star"):
        return (ctx, extra)


class ByModule(commands.Command):
    def invoke(self, ctx, extra="module"):
        return (ctx, extra)


class ByMiddle(Middle):
    def invoke(self, ctx, extra="middle"):
        return (ctx, extra)


engine = fwcalls.Engine()
engine.register(Tag(), "t")
print(engine.go(4, "t"))
print(Tag().helper(5, 2))
print(Dispatch().visit(7))
print(Doc().construct(8))
print(Stepper().start())
print(fwforms.invoke_all([ByAlias(), ByStar(), ByModule(), ByMiddle()]))
