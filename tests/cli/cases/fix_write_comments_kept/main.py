def f(a, b=1):
    return a + b


def connect(host, port  # TCP port; do not change
= 5432, timeout=(  # seconds
30)):
    return host, port, timeout


print(f(
    0  # noqa: BRV001
))
print(connect("db"))
