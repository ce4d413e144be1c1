def g(b=2):
    return b
