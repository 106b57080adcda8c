# Permission states and requests. The demo home has an address book, so
# contacts read "granted"; no automation target runs here.
echo
echo "== Permissions =="
show perm-status
show perm-request '{"kind":"contacts"}'
show perm-request '{"kind":"mail"}'
show perm-request '{"kind":"Calendar"}'
