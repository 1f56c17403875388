#!/usr/bin/env python3
"""Writes the labelled set that measures crtool merge's quality.

Each row is WORK,TEXT: a cited-reference text and the work it names. Works are
real references taken from the tests' fixtures and generated ones; each comes
in several spellings (initials added or dropped, letter case, punctuation,
source abbreviated or with a suffix, volume or page dropped, one page digit
changed, DOI added or dropped, the bracketed-year spelling of the same work)
beside near misses: other works of the same first author, year and source
(another volume, or a first page differing in two digits or more) and works of
other authors of the same surname (another source or another first page).

usage: tools/merge_quality_set.py > tests/data/merge_quality.csv
The output depends only on the seed below.
"""
import random
import sys

rng = random.Random(27)

SURNAMES = ["SMITH", "WANG", "MUELLER", "GARCIA", "KIM", "NGUYEN", "JOHNSON", "BROWN", "LEE", "TANAKA",
            "ROSSI", "SCHMIDT", "IVANOV", "SILVA", "MARTIN", "DUBOIS", "KOWALSKI", "JENSEN", "OLSEN",
            "WILSON", "TAYLOR", "ANDERSON", "THOMAS", "MOORE", "JACKSON", "WHITE", "HARRIS", "CLARK",
            "LEWIS", "ROBINSON", "WALKER", "YOUNG", "ALLEN", "KING", "WRIGHT", "SCOTT", "GREEN", "BAKER"]
# (abbreviated, full) source names.
JOURNALS = [("NATURE", "Nature"), ("SCIENCE", "Science"), ("CELL", "Cell"),
            ("PHYS REV LETT", "Physical Review Letters"), ("J CHEM PHYS", "Journal of Chemical Physics"),
            ("P NATL ACAD SCI USA", "Proceedings of the National Academy of Sciences"),
            ("J AM CHEM SOC", "Journal of the American Chemical Society"), ("SCIENTOMETRICS", "Scientometrics"),
            ("RES POLICY", "Research Policy"), ("J INFORMETR", "Journal of Informetrics"),
            ("ASTROPHYS J", "Astrophysical Journal"), ("LANCET", "Lancet"), ("NEW ENGL J MED", "New England Journal of Medicine"),
            ("J BIOL CHEM", "Journal of Biological Chemistry"), ("ECOLOGY", "Ecology"), ("AM ECON REV", "American Economic Review")]
SUFFIXES = {"NATURE": "NATURE LONDON", "SCIENCE": "SCIENCE NEW YORK", "LANCET": "LANCET LONDON"}
WORDS = ["growth", "cells", "soil", "citation", "networks", "dynamics", "quantum", "model", "analysis", "protein",
         "structure", "evidence", "climate", "spectra", "theory", "measurement", "patterns", "impact", "flow", "mass"]


def letters(n):
    return "".join(rng.choice("ABCDEFGHJKLMNPRSTW") for _ in range(n))


def new_work(surname=None, initials=None, year=None, journal=None, volume=None, page=None):
    j = journal or rng.choice(JOURNALS)
    return {
        "surname": surname or rng.choice(SURNAMES),
        "initials": initials or letters(rng.choice([1, 2, 2])),
        "year": year or rng.randint(1960, 2020),
        "journal": j,
        "volume": volume or str(rng.randint(1, 450)),
        "page": page or str(rng.randint(1, 3999)),
        "doi": "10.%d/%s.%d" % (rng.randint(1000, 9999), letters(3).lower(), rng.randint(10000, 99999)) if rng.random() < 0.5 else "",
        "title": " ".join(rng.choice(WORDS) for _ in range(rng.randint(3, 7))).capitalize(),
        "can_drop_volume": True,
        "can_drop_page": True,
    }


def wos(w, initials=None, source=None, volume=True, page=None, doi=True):
    parts = ["%s %s" % (w["surname"], w["initials"] if initials is None else initials), str(w["year"]),
             source or w["journal"][0]]
    if volume:
        parts.append("V" + w["volume"])
    p = w["page"] if page is None else page
    if p:
        parts.append("P" + p)
    if doi and w["doi"]:
        parts.append("DOI " + w["doi"].upper())
    return ", ".join(parts)


def scopus(w, title=True):
    first = "%s, %s" % (w["surname"].capitalize(), "".join(c + "." for c in w["initials"]))
    other = "%s, %s" % (rng.choice(SURNAMES).capitalize(), letters(1) + ".")
    head = "%s, %s, " % (first, other)
    if title:
        head += w["title"] + " "
    text = "%s(%d) %s, %s, pp. %s-%d" % (head, w["year"], w["journal"][1], w["volume"], w["page"],
                                         int(w["page"]) + rng.randint(2, 20))
    if w["doi"] and rng.random() < 0.5:
        text += ". doi:" + w["doi"]
    return text


def typo_page(page):
    i = rng.randrange(len(page))
    digits = [d for d in "0123456789" if d != page[i] and not (i == 0 and d == "0")]
    return page[:i] + rng.choice(digits) + page[i + 1:]


def far_page(page):
    # Differs in two digits or more (or in length).
    while True:
        other = str(rng.randint(1, 3999))
        diff = sum(a != b for a, b in zip(other, page)) + abs(len(other) - len(page))
        if diff >= 2:
            return other


def variants(w):
    base = wos(w)
    out = {base}
    kinds = rng.sample(["initials", "case", "punct", "source", "volume", "page", "typo", "doi", "scopus"],
                       rng.randint(2, 5))
    for kind in kinds:
        if kind == "initials":
            out.add(wos(w, initials=w["initials"][0] if len(w["initials"]) > 1 else w["initials"] + letters(1)))
        elif kind == "case":
            out.add(base.lower() if rng.random() < 0.5 else base.title())
        elif kind == "punct":
            out.add(wos(w, initials=". ".join(w["initials"]) + "."))
        elif kind == "source":
            abbreviated = w["journal"][0]
            out.add(wos(w, source=SUFFIXES.get(abbreviated, w["journal"][1].upper())))
        elif kind == "volume" and w["can_drop_volume"]:
            out.add(wos(w, volume=False))
        elif kind == "page" and w["can_drop_page"]:
            out.add(wos(w, page=""))
        elif kind == "typo":
            out.add(wos(w, page=typo_page(w["page"])))
        elif kind == "doi":
            out.add(wos(w, doi=not w["doi"]) if w["doi"] else base)
        elif kind == "scopus":
            out.add(scopus(w, title=rng.random() < 0.8))
    return out


def main():
    works = []
    # Real references from the tests' fixtures, with spellings of their own.
    works.append(("GOOS F, 1947, ANN PHYS-BERLIN, V1, P333", ["GOOS F, 1947, ANN PHYS, V1, P333",
                  "Goos F., 1947, Ann Phys-Berlin, V1, P333", "GOOS F, 1947, ANN PHYS-BERLIN, P333",
                  "Goos, F., (1947) Annalen der Physik, 1, pp. 333-346"]))
    works.append(("[Anonymous], 1968, PHYS REV, V171", ["[ANONYMOUS], 1968, PHYS REV, V171"]))
    works.append(("SMITH J, 1985, NATURE, V1, P1", ["Smith J, 1985, Nature, V1, P1", "SMITH JA, 1985, NATURE, V1, P1",
                  "SMITH J, 1985, NATURE LONDON, V1, P1"]))
    works.append(("DOE K, 1990, SCIENCE, V2, P2", ["Doe, K., (1990) Science, 2, p. 2", "DOE K, 1990, SCIENCE, P2"]))
    works.append(("ROE B, 1990, CELL, V3, P3", ["ROE B, 1990, CELL, V3, P3, DOI 10.1016/0092-8674(90)90003-X"]))
    works.append(("BREAZEALE MA, COMMUNICATION", []))
    works.append(("M\u00dcLLER K, 1988, Z PHYS", ["M\u00fcller K, 1988, Z Phys"]))
    # Near misses of the real ones.
    works.append(("SMITH J, 1985, NATURE, V2, P17", []))
    works.append(("SMITH K, 1985, SCIENCE, V7, P1", []))
    works.append(("DOE K, 1990, SCIENCE, V3, P2", []))
    rows = []
    for n, (base, others) in enumerate(works, 1):
        for text in [base] + others:
            rows.append(("R%d" % n, text))

    for n in range(1, 161):
        w = new_work()
        family = [w]
        roll = rng.random()
        if roll < 0.35:
            # Another volume of the same author, year and source.
            family.append(new_work(w["surname"], w["initials"], w["year"], w["journal"],
                                   volume=str(int(w["volume"]) + rng.randint(1, 3)), page=far_page(w["page"])))
        elif roll < 0.55:
            # Same volume, a first page two digits or more away: neither may
            # lose its page.
            sibling = new_work(w["surname"], w["initials"], w["year"], w["journal"], volume=w["volume"],
                               page=far_page(w["page"]))
            w["can_drop_page"] = sibling["can_drop_page"] = False
            family.append(sibling)
        elif roll < 0.7:
            # Another volume, the same first page: neither may lose its volume.
            sibling = new_work(w["surname"], w["initials"], w["year"], w["journal"],
                               volume=str(int(w["volume"]) + 1), page=w["page"])
            w["can_drop_volume"] = sibling["can_drop_volume"] = False
            family.append(sibling)
        elif roll < 0.85:
            # Another author of the same surname, in another source.
            other = [j for j in JOURNALS if j != w["journal"]]
            family.append(new_work(w["surname"], letters(1) if w["initials"][0] != "Z" else "Q", w["year"],
                                   rng.choice(other)))
        else:
            # Another author of the same surname, same source, another page.
            family.append(new_work(w["surname"], letters(2), w["year"], w["journal"], page=far_page(w["page"])))
        for k, member in enumerate(family):
            for text in sorted(variants(member)):
                rows.append(("G%d.%d" % (n, k), text))

    seen = set()
    out = sys.stdout
    out.write("WORK,TEXT\n")
    for work, text in rows:
        key = text.rstrip().upper()
        if key in seen:
            continue
        seen.add(key)
        quoted = '"' + text.replace('"', '""') + '"' if ("," in text or '"' in text) else text
        out.write("%s,%s\n" % (work, quoted))


main()
