import io

from pygments import highlight
from pygments.formatters import NullFormatter
from pygments.lexers import PythonLexer
from setuptools import Distribution


class Counting(NullFormatter):
    def format(self, tokensource, outfile, mark="#"):
        outfile.write(mark * len(list(tokensource)))


class Dist(Distribution):
    def get_command_class(self, command, fallback=None):
        return super().get_command_class(command)


def twice(value, times):
    return value * times


out = io.StringIO()
highlight("x = 1\n", PythonLexer(), Counting(), out)
print(twice(out.getvalue(), 2))
print(Dist({"name": "demo"}).get_command_obj("build").__class__.__name__)
