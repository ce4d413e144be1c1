# A small program that overrides methods installed packages call on their own instances:
# the stand-in for a user's project in bench/environment_phases.sh.
import io

import jwt
import yaml
from jwt.api_jws import PyJWS
from pygments import highlight
from pygments.formatter import Formatter
from pygments.lexers import PythonLexer
from setuptools import Command


class TaggedLoader(yaml.SafeLoader):
    def construct_document(self, node, tag="doc"):
        return super().construct_document(node)


class PlainFormatter(Formatter):
    def format(self, tokensource, outfile, prefix=""):
        for _, value in tokensource:
            outfile.write(prefix + value)


class QuietJWS(PyJWS):
    def _validate_headers(self, headers, strict=False):
        super()._validate_headers(headers)


class Hello(Command):
    user_options = []

    def initialize_options(self, verbose=False):
        self.verbose_flag = verbose

    def finalize_options(self):
        pass

    def run(self):
        pass


def main(text="a: 1"):
    print(yaml.load(text, Loader=TaggedLoader))
    out = io.StringIO()
    highlight("x = 1\n", PythonLexer(), PlainFormatter(), out)
    token = jwt.encode({"a": 1}, "secret", algorithm="HS256")
    print(out.getvalue(), QuietJWS().decode(token, "secret", algorithms=["HS256"]))


main()
