#!/bin/sh
# Starts the door for a board that passes a node number, or a node and a
# socket, where others pass a drop file's path: finds the drop file the
# board wrote for the node, and starts the door on it in the board folder.
#
#   node-door.sh NODE [SOCKET] [DOOR_OPTION...]
#
# With a SOCKET the caller is on it, without one on the standard streams,
# unless `line` below says otherwise. Each DOOR_OPTION (a word that starts
# with -, such as --log=/var/log/bbs/wishlizt.log or --charset=utf8) is
# handed to the door as it is, after `options` below, so a board's door
# entry can set them per node.
#
# Copy it into the board folder (beside REQ.DAT), set the lines below in the
# copy, and point the board's door entry at the copy.

# The drop file the board writes for a node; %N stands for the node number.
# A path not starting with / is taken from the folder the board starts the
# door in. Its name is matched without regard to case.
drop_file='/srv/bbs/temp/%N/door32.sys'
# Where the caller is. Empty: on the SOCKET when the board passes one, else
# on the standard streams, so that one copy serves a board's stdio and
# socket entries alike. stdio: always on the standard streams (the pty the
# board made), whatever the board passes. socket: always on the SOCKET. On
# a socket the door speaks telnet itself, and the drop file must be a
# DOOR32.SYS.
line=''
# Options for the door, before the drop file (see wishlizt --help); %N
# stands for the node number.
options=''
# The board folder; empty: the folder this script is in.
board=''
# The door.
door=wishlizt

set -eu

# What goes wrong goes to the system log and to standard error: no door has
# started, so no caller is on the line yet (the door itself does the same
# until its drop file is read), and a sysop trying this at a shell sees it.
fail() {
  logger --id=$$ -t wishlizt -p user.err -- "node-door: $*" 2>/dev/null || true
  echo "node-door: $*" >&2
  exit 1
}

lower() { printf '%s' "$1" | tr '[:upper:]' '[:lower:]'; }

# The copy folders of earlier runs whose door has ended. Only our own count:
# in a shared folder anyone may make one of that name.
remove_ended() {
  for old in "$1"/wishlizt-drop.*.*; do
    if [ ! -d "$old" ] || [ -L "$old" ] || [ ! -O "$old" ]; then continue; fi
    pid=${old#"$1"/wishlizt-drop.}
    pid=${pid%%.*}
    case $pid in '' | *[!0-9]*) continue ;; esac
    kill -0 "$pid" 2>/dev/null || rm -rf -- "$old" || true
  done
}

usage="usage: node-door.sh NODE [SOCKET] [DOOR_OPTION...]"
[ $# -ge 1 ] || fail "$usage"
node=$1
shift
socket=''
if [ $# -ge 1 ]; then
  case $1 in -*) ;; *) socket=$1 && shift ;; esac
fi
# The rest stays in "$@", one word each, and only options: a stray word
# would be taken for the drop file.
for option; do
  case $option in -?*) ;; *) fail "$usage (not an option: \"$option\")" ;; esac
done
# Both go into a path or a drop file.
case $node in '' | *[!0-9]*) fail "the node \"$node\" is not a number" ;; esac
case $socket in *[!0-9]*) fail "the socket \"$socket\" is not a number" ;; esac

if [ -z "$line" ]; then
  if [ -n "$socket" ]; then line=socket; else line=stdio; fi
fi

here=$(pwd)
[ -n "$board" ] || board=$(dirname "$0")
case $board in /*) ;; *) board=$here/$board ;; esac

path=$(printf '%s' "$drop_file" | sed "s/%N/$node/g")
case $path in /*) ;; *) path=$here/$path ;; esac
if [ ! -f "$path" ]; then
  want=$(lower "${path##*/}")
  for found in "${path%/*}"/*; do
    if [ -f "$found" ] && [ "$(lower "${found##*/}")" = "$want" ]; then
      path=$found
      break
    fi
  done
fi
[ -f "$path" ] || fail "node $node: no drop file $path"

# A DOOR32.SYS names the line in its first two lines. Boards write there
# what suits their own doors (a comm type of 2 with a socket or the pty's
# handle, -1, 1): the door gets a copy that names the line set above.
case $(printf '%s' "$path" | tr '[:lower:]' '[:upper:]') in
  *DOOR32.SYS*)
    if [ "$line" = socket ]; then
      [ -n "$socket" ] || fail "node $node: line=socket, but the board passed no socket"
      comm=2 handle=$socket
    else
      comm=0 handle=-1
    fi
    # Not beside the board's: others may write that folder and plant a link
    # where the copy goes. It is made in a fresh folder of our own, named
    # after the process id the door takes over, so that a later run can
    # tell when the door is gone and remove it. Tools' messages stay off
    # standard error, which may be the caller's line.
    tmp=${TMPDIR:-/tmp}
    case $tmp in /*) ;; *) tmp=$here/$tmp ;; esac
    remove_ended "$tmp"
    dir=$(mktemp -d "$tmp/wishlizt-drop.$$.XXXXXX" 2>/dev/null) || fail "node $node: could not make a folder in $tmp"
    new=$(mktemp "$dir/new.XXXXXX" 2>/dev/null) || fail "node $node: could not write in $dir"
    awk -v comm="$comm" -v handle="$handle" \
      'NR == 1 { sub(/^[^\r]*/, comm) } NR == 2 { sub(/^[^\r]*/, handle) } { print }' "$path" >"$new" 2>/dev/null ||
      fail "node $node: could not write the copy of $path in $dir"
    copy=$dir/wishlizt.$node.door32.sys
    mv -f "$new" "$copy" 2>/dev/null || fail "node $node: could not write $copy"
    path=$copy
    ;;
  *)
    [ "$line" != socket ] || fail "node $node: line=socket needs a DOOR32.SYS, not $path"
    ;;
esac

cd "$board" || fail "node $node: no board folder $board"
set -f
# The door takes the board's place: the signals the board sends at hang-up
# reach it.
# shellcheck disable=SC2046 # the options are words
exec "$door" $(printf '%s' "$options" | sed "s/%N/$node/g") "$@" "$path"
