import ast
import cmd
import configparser
import logging
import sys

import relay


class Only:
    def filter(self, record, level=30):
        return record.levelno >= level


class Plain(configparser.Interpolation):
    def before_get(self, parser, section, option, value, defaults, strip=True):
        return value.strip() if strip else value

    def before_set(self, parser, section, option, value):
        return value

    def before_read(self, parser, section, option, value):
        return value

    def before_write(self, parser, section, option, value):
        return value


class Shell(cmd.Cmd):
    def do_greet(self, arg, punct="!"):
        print("hello " + arg + punct)

    def shout_twice(self, text, times):
        return text.upper() * times


class Names(ast.NodeVisitor):
    def visit_Name(self, node, depth=0):
        print("name", node.id, depth)


class Mine:
    def step(self, a, b=2):
        return a + b

    def adjust(self, level):
        return level * 2

    def on_event(self, tag="evt"):
        return tag

    def prod(self, amount=3):
        return amount

    poke = prod


handler = logging.StreamHandler(sys.stdout)
handler.addFilter(Only())
log = logging.getLogger("demo")
log.addHandler(handler)
log.warning("shown")
log.info("hidden")
parser = configparser.ConfigParser(interpolation=Plain())
parser.read_string("[s]\nkey =  v  \n")
print(repr(parser["s"]["key"]))
shell = Shell()
shell.onecmd("greet you")
print(Shell().shout_twice("a", times=2))
Names().visit(ast.parse("x"))
mine = Mine()
relay.register(mine)
print(relay.drive(mine), relay.tune(mine), relay.fire(), relay.nudge(mine))
