echo
echo "== The front end: one JSON envelope per run, exit status 0 =="
show nosuch '{}'
show info '[1,2]'
