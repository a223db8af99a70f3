#!/bin/sh
# Starts the Ovrel Control Config Tool (installed as /usr/bin/ovrel-config-tool).
# The program keeps its pictures and the downloaded firmware image in its
# working directory; started from the desktop menu that would be the home
# folder, so it runs in a folder of its own under the user's data folder.
dir="${XDG_DATA_HOME:-$HOME/.local/share}/ovrel-config-tool"
mkdir -p "$dir" && cd "$dir" || {
  echo "ovrel-config-tool: cannot use the folder $dir" >&2
  exit 1
}
exec /usr/lib/ovrel-config-tool/ovrel-config-tool "$@"
