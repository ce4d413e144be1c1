mkfifo fifo.py
