git init -q repo
ln -s ../target plain/linked_dir
ln -s ../target/t.py plain/linked.py
