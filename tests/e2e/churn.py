#!/usr/bin/env python3
"""Changes a tree while another program walks it: creates and deletes files and
directories, renames directories and swaps a directory for a symbolic link, in
a bounded loop that stops by itself after SECONDS; in DIR/big, when there is one,
removes files and makes them again. Usage: churn.py DIR SECONDS [SEED]"""

import os
import random
import shutil
import sys
import time

# Files of the directory DIR/big, when the tree has one.
BIG_FILES = 5000


def main():
    root = sys.argv[1]
    deadline = time.monotonic() + float(sys.argv[2])
    rng = random.Random(int(sys.argv[3]) if len(sys.argv) > 3 else 7)
    operations = 0
    while time.monotonic() < deadline and operations < 2000000:
        operations += 1
        top = os.path.join(root, "d%02d" % rng.randrange(40))
        target = os.path.join(top, "s%02d" % rng.randrange(8))
        choice = rng.randrange(8)
        try:
            if choice >= 6:
                # The big directory, examined by several threads at once: files go and come back.
                name = os.path.join(root, "big", "f%d" % rng.randrange(BIG_FILES))
                if choice == 6:
                    os.unlink(name)
                else:
                    with open(name, "wb") as file:
                        file.truncate(rng.randrange(1 << 16))
            elif choice == 0:
                os.makedirs(target, exist_ok=True)
                for index in range(rng.randrange(10)):
                    with open(os.path.join(target, "f%d" % index), "wb") as file:
                        file.truncate(rng.randrange(1 << 20))
            elif choice == 1:
                shutil.rmtree(target, ignore_errors=True)
            elif choice == 2:
                os.rename(target, target + "x")
                os.rename(target + "x", target)
            elif choice == 3:
                with open(os.path.join(top, "g%d" % rng.randrange(20)), "wb") as file:
                    file.truncate(rng.randrange(1 << 16))
            elif choice == 4:
                os.unlink(os.path.join(top, "g%d" % rng.randrange(20)))
            else:
                # A directory replaced by a link to elsewhere, and back.
                shutil.rmtree(target, ignore_errors=True)
                os.symlink("/usr", target)
                os.unlink(target)
                os.mkdir(target)
        except OSError:
            pass


if __name__ == "__main__":
    main()
