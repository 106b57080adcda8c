#!/usr/bin/env python3
"""reference_occurrences.py <folder> <from> <to> [seed]

Writes a few hundred recurring series, one item file each, into a calendar
folder, and prints the occurrences that an independent expansion
(python-dateutil with zoneinfo) finds in the window [from, to) (seconds since
the epoch), as a JSON list of [uid, start seconds], sorted.

The series mix ten zones (some with daylight saving on either hemisphere,
some with half-hour offsets), DAILY to YEARLY and HOURLY rules, INTERVAL,
COUNT, UNTIL in UTC, EXDATE, RDATE and moved single instances
(RECURRENCE-ID). Local times in a gap or a repeated hour are read as RFC
5545 reads them, which is zoneinfo's fold=0. Some series name a zone of the
item's own instead, written as some mail programs write them: yearly rules
that start in 1601.
"""
import json
import random
import sys
from datetime import datetime, timedelta, timezone
from zoneinfo import ZoneInfo

from dateutil import rrule

ZONES = ["America/Los_Angeles", "America/New_York", "America/Sao_Paulo", "Europe/London", "Europe/Berlin",
         "Asia/Tokyo", "Asia/Kolkata", "Australia/Sydney", "Australia/Lord_Howe", "Pacific/Auckland"]
DAYS = ["MO", "TU", "WE", "TH", "FR", "SA", "SU"]
LENGTH = timedelta(hours=1)
# The rules these zones have followed since 2007 (New York) or longer.
OWN_ZONES = {
    "Europe/Berlin": [("DAYLIGHT", "020000", "+0100", "+0200", "BYMONTH=3;BYDAY=-1SU"),
                      ("STANDARD", "030000", "+0200", "+0100", "BYMONTH=10;BYDAY=-1SU")],
    "America/New_York": [("DAYLIGHT", "020000", "-0500", "-0400", "BYMONTH=3;BYDAY=2SU"),
                         ("STANDARD", "020000", "-0400", "-0500", "BYMONTH=11;BYDAY=1SU")],
    "Australia/Sydney": [("DAYLIGHT", "020000", "+1000", "+1100", "BYMONTH=10;BYDAY=1SU"),
                         ("STANDARD", "030000", "+1100", "+1000", "BYMONTH=4;BYDAY=1SU")],
}


def own_zone(tzid, zone_name):
    lines = ["BEGIN:VTIMEZONE", "TZID:" + tzid]
    for kind, at, before, after, rule in OWN_ZONES[zone_name]:
        lines += ["BEGIN:" + kind, "DTSTART:16010101T" + at, "TZOFFSETFROM:" + before, "TZOFFSETTO:" + after,
                  "RRULE:FREQ=YEARLY;" + rule, "END:" + kind]
    return lines + ["END:VTIMEZONE"]


def stamp(d):
    return d.strftime("%Y%m%dT%H%M%S")


def utc_stamp(d):
    return d.astimezone(timezone.utc).strftime("%Y%m%dT%H%M%SZ")


def series(rng, n):
    zone_name = rng.choice(ZONES)
    zone = ZoneInfo(zone_name)
    tzid = zone_name
    if zone_name in OWN_ZONES and rng.random() < 0.5:
        tzid = "Own " + zone_name
    # Starts on the hour or half hour, some of them at 02:30 or 01:30, which
    # fall in gaps and repeated hours on change days.
    start = datetime(2024, 1, 1) + timedelta(days=rng.randrange(0, 440), minutes=30 * rng.randrange(0, 48))
    start = start.replace(tzinfo=zone)
    freq = rng.choice(["DAILY", "DAILY", "WEEKLY", "WEEKLY", "MONTHLY", "YEARLY", "HOURLY"])
    parts = ["FREQ=" + freq]
    interval = rng.choice([1, 1, 2, 3]) if freq != "HOURLY" else rng.choice([5, 7, 13])
    if interval > 1:
        parts.append("INTERVAL=%d" % interval)
    if freq == "WEEKLY" and rng.random() < 0.5:
        # Always including DTSTART's own day, so that DTSTART is an instance
        # of the rule as well (where RFC 5545 and dateutil part ways).
        days = {DAYS[start.weekday()], rng.choice(DAYS)}
        parts.append("BYDAY=" + ",".join(sorted(days, key=DAYS.index)))
    if freq == "MONTHLY" and rng.random() < 0.3 and start.day <= 28:
        parts.append("BYMONTHDAY=%d,%d" % (start.day, rng.randrange(1, 29)))
    end = rng.random()
    if end < 0.3:
        parts.append("COUNT=%d" % rng.randrange(1, 60))
    elif end < 0.6:
        until = start + timedelta(days=rng.randrange(1, 500), hours=rng.randrange(0, 24))
        parts.append("UNTIL=" + utc_stamp(until))
    text = ";".join(parts)
    uid = "s%03d" % n
    rule = rrule.rrulestr(text, dtstart=start)
    instances = list(rule.between(datetime(2023, 1, 1, tzinfo=timezone.utc), datetime(2028, 1, 1, tzinfo=timezone.utc), inc=True)) \
        if "COUNT" not in text and "UNTIL" not in text else list(rule)
    lines = ["BEGIN:VEVENT", "UID:" + uid, "SUMMARY:" + uid, "DTSTAMP:20250101T000000Z",
             "DTSTART;TZID=%s:%s" % (tzid, stamp(start)), "DURATION:PT1H", "RRULE:" + text]
    starts = set(instances)
    extra = []
    if instances and rng.random() < 0.3:
        gone = rng.choice(instances)
        lines.append("EXDATE;TZID=%s:%s" % (tzid, stamp(gone)))
        starts.discard(gone)
    if rng.random() < 0.2:
        added = start + timedelta(days=rng.randrange(1, 400), hours=rng.randrange(1, 5))
        lines.append("RDATE;TZID=%s:%s" % (tzid, stamp(added)))
        starts.add(added)
    lines.append("END:VEVENT")
    if instances and rng.random() < 0.2:
        moved = rng.choice(instances)
        if moved in starts:
            starts.discard(moved)
            new = moved + timedelta(hours=rng.randrange(-30, 30))
            extra = ["BEGIN:VEVENT", "UID:" + uid, "SUMMARY:" + uid, "DTSTAMP:20250101T000000Z",
                     "RECURRENCE-ID:" + utc_stamp(moved),
                     "DTSTART;TZID=%s:%s" % (tzid, stamp(new)), "DURATION:PT1H", "END:VEVENT"]
            starts.add(new)
    zones = own_zone(tzid, zone_name) if tzid != zone_name else []
    item = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//reference//EN\r\n" + "\r\n".join(zones + lines + extra) + \
        "\r\nEND:VCALENDAR\r\n"
    return uid, item, starts


def main():
    folder, lo, hi = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    rng = random.Random(int(sys.argv[4]) if len(sys.argv) > 4 else 12)
    found = []
    for n in range(300):
        uid, item, starts = series(rng, n)
        with open("%s/%s.ics" % (folder, uid), "w", newline="") as f:
            f.write(item)
        for s in starts:
            t = s.timestamp()
            if t < hi and t + LENGTH.total_seconds() > lo:
                found.append([uid, int(t)])
    found.sort()
    json.dump(found, sys.stdout)


main()
