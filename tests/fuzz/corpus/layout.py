if x:
	y = 1
        z = 2
  \
  w

class C:
    pass
q = 1r = 2
