# The address book: by name (word prefixes, case and accents ignored), by
# e-mail address and by phone number.
echo
echo "== Contacts =="
show contacts-search '{"query":"anna"}'
show contacts-search '{"query":"ozturk"}'
show contacts-search '{"query":"LENA.FISCHER@example.com"}'
show contacts-search '{"query":"+49 151 12345678"}'
show contacts-search '{"query":"weber","limit":1}'
show contacts-search '{"query":"martusia"}'
show contacts-search '{"query":"marta now"}'
show contacts-search '{}'
