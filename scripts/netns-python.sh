#!/usr/bin/env bash
# Python in a network namespace of its own with only loopback, up: the command of each pytest-xdist
# worker of scripts/run_tests.sh, so that every worker has the web console's fixed port 5588 to
# itself and can add a LAN peer beside it. Arguments are Python's.
exec unshare -n /bin/sh -c 'ip link set lo up && exec /usr/bin/python3 "$@"' netns-python "$@"
