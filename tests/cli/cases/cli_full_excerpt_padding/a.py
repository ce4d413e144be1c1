def f(中文=1): pass
# 2
# 3
# 4
# 5
# 6
# 7
# 8
# 9
if True:
	s = ""; g = lambda y=1: y
