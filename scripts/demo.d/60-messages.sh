# The Messages history of the demo home: a group chat, two one-to-one chats,
# bodies that live only in the archived attributedBody, an attachment and a
# tapback (hidden everywhere). Names come from the address book when it is
# readable.
echo
echo "== Messages history =="
show messages-chats '{"limit":5}'
show messages-history '{"chat":1,"limit":10}'
week_ago=$(( ($(date +%s) - 7 * 86400) * 1000 ))
show messages-search "{\"query\":\"FERRY\",\"since\":$week_ago}"
show messages-target '{"chat":3}'
show messages-target '{"to":"lena.fischer@example.com"}'
