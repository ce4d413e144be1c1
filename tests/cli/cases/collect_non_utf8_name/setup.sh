mkdir -p pkg
: > "pkg/$(printf 'bad\377').py"
