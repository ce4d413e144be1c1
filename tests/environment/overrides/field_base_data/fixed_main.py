import pydantic
from pydantic import BaseModel


class Server(BaseModel):
    host: str
    port: int


class Account(pydantic.BaseModel):
    name: str


class Admin(Server):
    level: int


def connect(server, timeout):
    return "%s:%d/%d" % (server.host, server.port, timeout)


print(connect(Server.parse_obj({"host": "a", "port": 81}), 3))
print(connect(Server(host="b", port=80), timeout=5))
print(Account(name="c").name, Admin(host="d", port=80, level=1).level)
