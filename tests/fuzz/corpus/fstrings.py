x = f"a{{b}}{c!r:>{w}} {d=} {e:%H:%M}" rf"\{x}" f"\N{BULLET}"
y = t"{a!s:{b}}"
z = f"""{
  x # comment
}"""
