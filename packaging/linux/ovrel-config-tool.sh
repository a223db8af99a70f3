#!/bin/sh
# Starts the Ovrel Control Config Tool (installed as /usr/bin/ovrel-config-tool).
# The program works in a folder of its own whatever folder it is started in
# (under $XDG_DATA_HOME, by default ~/.local/share/ovrel-config-tool, made for
# the user alone), so nothing needs doing here.
exec /usr/lib/ovrel-config-tool/ovrel-config-tool "$@"
