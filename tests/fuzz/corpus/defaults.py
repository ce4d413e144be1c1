def f(a, /, b: int = 1, *args, c=(2), **kw) -> None:
    """Doc."""
    return lambda x=3: x
