# The terminal relay: a login shell in a pseudo-terminal. Standard input is
# what is typed (kept open for a moment, since closing it hangs up the
# shell); standard output is the terminal's raw output, and no envelope.
echo
echo "== Terminal =="
printf '\n$ (typing two lines) | tembro-helper pty %s\n' "'{\"shell\":\"/bin/sh\",\"rows\":30,\"cols\":100}'"
{ printf 'echo "$0 in $(pwd), TERM=$TERM, $(stty size) rows and columns"\nexit 3\n'; sleep 1; } |
  "$helper" pty '{"shell":"/bin/sh","rows":30,"cols":100}' | tr -d '\r'
echo "(exit status ${PIPESTATUS[1]})"
