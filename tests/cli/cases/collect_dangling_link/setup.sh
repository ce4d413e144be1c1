ln -s nowhere.py link.py
