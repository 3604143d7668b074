#!/bin/sh
# Starts the door for one caller of a TCP listener: a drop file of the
# caller's own, then the door in the board's folder.
#
#   socat TCP-LISTEN:2323,reuseaddr,fork \
#     EXEC:'socat-node.sh --charset=auto BOARD',pty,raw,echo=0,setsid,ctty   (DOOR.SYS, a pty)
#   socat TCP-LISTEN:2323,reuseaddr,fork \
#     EXEC:'socat-node.sh --socket --charset=auto BOARD',nofork            (DOOR32.SYS, the socket)
#
# --charset=SET is handed to the door: cp437 (its default), utf8 or auto;
# --log=FILE too, where the door appends its lines for the sysop.
set -eu

usage() {
  echo "usage: $0 [--socket] [--charset=SET] [--log=FILE] BOARD_FOLDER [DOOR]" >&2
  exit 2
}
socket=no
charset=""
log=""
while [ $# -gt 0 ]; do
  case $1 in
    --socket) socket=yes ;;
    --charset=*) charset=${1#--charset=} ;;
    --charset) [ $# -ge 2 ] || usage; charset=$2; shift ;;
    --log=*) log=${1#--log=} ;;
    --log) [ $# -ge 2 ] || usage; log=$2; shift ;;
    --) shift; break ;;
    -*) usage ;;
    *) break ;;
  esac
  shift
done
[ $# -ge 1 ] || usage
board=$1
door=${2:-wishlizt}

# The caller's drop file lives in a fresh folder only we may write, and is
# written under a fresh name, then renamed into place.
node=$(mktemp -d "${TMPDIR:-/tmp}/wishlizt-node.XXXXXX")
trap 'rm -rf "$node"' EXIT
trap 'exit 0' HUP TERM
write_drop_file() {
  name=$1
  shift
  new=$(mktemp "$node/new.XXXXXX")
  printf '%s\r\n' "$@" >"$new"
  mv -f "$new" "$node/$name"
}

# socat names the caller's address; it stands in for a name, so every caller
# from one address shares one name (and may nuke that name's requests).
peer=${SOCAT_PEERADDR:-unknown}

if [ "$socket" = yes ]; then
  # The caller's socket is our standard input: comm type 2 on handle 0, and
  # the door speaks telnet on it itself.
  dropfile=$node/DOOR32.SYS
  write_drop_file DOOR32.SYS 2 0 38400 "Wishlizt try-out" 1 "Guest $peer" "" 10 30 1 1
else
  dropfile=$node/DOOR.SYS
  write_drop_file DOOR.SYS "COM1:" 38400 8 1 38400 Y Y Y Y "Guest $peer" "$peer" \
    "" "" "" 10 1 "" 1800 30 GR
  # On a pty the door reads a raw line and speaks no telnet. Telling a telnet
  # client that we echo and suppress go-ahead puts it in character mode; its
  # answers, and anything else it says in the first second, are dropped.
  printf '\377\373\001\377\373\003\377\375\003'
  timeout 1 cat >/dev/null || true
fi

cd "$board"
# Each option one word, as given.
set --
if [ -n "$charset" ]; then set -- "$@" "--charset=$charset"; fi
if [ -n "$log" ]; then set -- "$@" "--log=$log"; fi
"$door" "$@" -- "$dropfile"
