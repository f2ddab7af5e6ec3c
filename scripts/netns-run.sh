#!/bin/sh
# Runs a test program in a network namespace of its own (as an unprivileged user
# namespace) with only the loopback interface, brought up: a test server there can own a
# fixed port without meeting anything else on the machine, and nothing leaves it.
exec unshare -rn /bin/sh -c 'ip link set lo up && exec "$@"' netns-run "$@"
