match p:
    case [1, *rest] | {"k": v, **kw} if v:
        pass
    case Point(x=0) as q:
        pass
type T[X: int, *Y, **Z] = list[X]
async def g():
    async with a as b, c:
        await (yield)
try:
    pass
except* E as e:
    pass
