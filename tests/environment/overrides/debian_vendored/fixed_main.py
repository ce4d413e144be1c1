try:
    import click
except ImportError:
    raise SystemExit("click is needed")

from pkg_resources.extern.packaging.specifiers import Specifier
from requests.packages.urllib3.connectionpool import HTTPConnectionPool


class Traced(click.Command):
    def invoke(self, ctx, trace="T"):
        print(trace)
        return super().invoke(ctx)


class Strict(Specifier):
    def _get_operator(self, op, label="op"):
        print(label, op)
        return super()._get_operator(op)


class Pool(HTTPConnectionPool):
    def _new_conn(self, note="new"):
        print(note)
        return super()._new_conn()


def hello():
    print("hello")


command = Traced("hello", callback=hello)
command.main([], standalone_mode=False)
print(Strict(">=1.0").contains("1.2"))
print(type(Pool("localhost", 1)._get_conn()).__name__)
