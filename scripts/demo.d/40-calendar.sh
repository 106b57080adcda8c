# Calendars and reminders: the demo home holds a Work calendar (a weekday
# stand-up with one day skipped and one moved, a review with attendees, an
# all-day offsite) and a read-only Holidays calendar, and two reminder lists.
echo
echo "== Calendars and reminders (week of 1 March 2027) =="
week_from=$(date -d '2027-03-01T00:00:00' +%s)000
week_to=$(date -d '2027-03-08T00:00:00' +%s)000
show calendar-list "{\"from\":$week_from,\"to\":$week_to}"
show calendar-list "{\"from\":$week_from,\"to\":$week_to,\"query\":\"REVIEW\"}"
show calendar-create "{\"title\":\"Lunch with Ana\",\"start\":$(date -d '2027-03-04T12:30:00' +%s)000,\"end\":$(date -d '2027-03-04T13:30:00' +%s)000,\"location\":\"Canteen\"}"
show calendar-list "{\"from\":$(date -d '2027-03-04T00:00:00' +%s)000,\"to\":$(date -d '2027-03-05T00:00:00' +%s)000,\"calendar\":\"work\"}"
show calendar-create "{\"title\":\"Day off\",\"start\":$week_from,\"end\":$week_to,\"calendar\":\"Holidays\"}"
show reminders-list
show reminders-create "{\"title\":\"Book the train\",\"due\":$(date -d '2027-03-03T18:00:00' +%s)000,\"list\":\"Errands\"}"
show reminders-list '{"includeCompleted":true,"limit":3}'
