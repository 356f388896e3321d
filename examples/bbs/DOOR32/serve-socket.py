#!/usr/bin/env python3
"""Plays the part of a BBS that hands a door the caller's socket.

Waits for one telnet connection on 127.0.0.1, puts the connected socket on
descriptor FD (the handle written on line 2 of DOOR32.SYS) and runs the
command in its place, in this terminal:

    python3 serve-socket.py --port 2323 --fd 5 -- quorvane bbs/DOOR32/remote/door.cfg

then, from another terminal:  telnet 127.0.0.1 2323
"""

import argparse
import os
import socket
import sys


def main():
    parser = argparse.ArgumentParser(description="hand one TCP connection to a door")
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=2323)
    parser.add_argument("--fd", type=int, default=5, help="descriptor the door is told")
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    command = args.command[1:] if args.command[:1] == ["--"] else args.command
    if not command:
        parser.error("no command given")

    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as listener:
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        listener.bind((args.host, args.port))
        listener.listen(1)
        print("waiting for a caller on %s:%d ..." % (args.host, args.port), file=sys.stderr)
        connection, peer = listener.accept()
    print("caller from %s:%d on descriptor %d" % (peer[0], peer[1], args.fd), file=sys.stderr)
    if connection.fileno() != args.fd:
        os.dup2(connection.fileno(), args.fd)
        connection.close()
    os.set_inheritable(args.fd, True)
    os.execvp(command[0], command)


if __name__ == "__main__":
    main()
