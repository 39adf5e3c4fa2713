#!/usr/bin/env python3
"""Writes the bundled sample data in examples/: customers.jsonl, orders.csv
and customers.schema.json.  Deterministic (fixed seed), so that the committed
files, the guide's examples and the demo agree; run it again only to change
the sample, then update what quotes its numbers."""
import json
import pathlib
import random
import unicodedata

OUT = pathlib.Path(__file__).resolve().parent.parent / "examples"
rng = random.Random(20240611)

FIRST = ["Ann", "Bob", "Chloé", "David", "Eva", "Farid", "Grace", "Hiro", "Ines", "Jonas",
         "Kai", "Lena", "Marta", "Noah", "Olga", "Pablo", "Quinn", "Rosa", "Sven", "Tariq",
         "Uma", "Victor", "Wen", "Xavier", "Yara", "Zoë", "José", "Łukasz", "Bérénice", "Aiko"]
LAST = ["Smith", "Jones", "Müller", "García", "Rossi", "Kowalski", "Nakamura", "Dubois",
        "Silva", "Novak", "Larsen", "Okafor", "Chen", "Patel", "Haddad", "O'Brien",
        "Fischer", "Moreau", "Costa", "Ivanova"]
PLACES = [("Oslo", "NO"), ("Bergen", "NO"), ("Berlin", "DE"), ("Hamburg", "DE"),
          ("München", "DE"), ("Paris", "FR"), ("Lyon", "FR"), ("Madrid", "ES"),
          ("Sevilla", "ES"), ("Rome", "IT"), ("Milano", "IT"), ("Kraków", "PL"),
          ("Warsaw", "PL"), ("Lisbon", "PT"), ("Porto", "PT"), ("Tokyo", "JP"),
          ("Osaka", "JP"), ("Dublin", "IE"), ("Cork", "IE"), ("Zürich", "CH")]
TAGS = ["vip", "newsletter", "wholesale", "returning", "mobile", "gift", "b2b"]
DOMAINS = ["example.com", "mail.example.org", "post.example.net"]
PRODUCTS = ["espresso beans", "green tea", "oolong tea", "french press", "grinder",
            "filter papers", "mug, large", "mug, small", "kettle", "gift card"]
STATUS = ["open", "paid", "shipped", "delivered", "returned", "cancelled"]


def ascii_fold(text):
    """The name as it goes into an e-mail address: accents dropped, ASCII only."""
    text = text.replace("Ł", "L").replace("ł", "l").replace("'", "")
    decomposed = unicodedata.normalize("NFKD", text)
    return "".join(c for c in decomposed if c.isascii()).lower()


def customer(number):
    first, last = rng.choice(FIRST), rng.choice(LAST)
    record = {"id": number, "name": f"{first} {last}"}
    if rng.random() > 0.08:
        record["email"] = f"{ascii_fold(first)}.{ascii_fold(last)}{number}@{rng.choice(DOMAINS)}"
    if rng.random() > 0.05:
        record["age"] = rng.randint(18, 90)
    record["balance"] = round(rng.uniform(-500, 20000) if rng.random() > 0.1 else 0.0, 2)
    record["score"] = round(rng.uniform(0, 5), 1) if rng.random() > 0.12 else None
    record["active"] = rng.random() > 0.25
    record["signup_year"] = rng.randint(2012, 2024)
    if rng.random() > 0.02:
        city, country = rng.choice(PLACES)
        address = {"city": city, "country": country}
        if rng.random() > 0.1:
            address["zip"] = f"{rng.randint(1000, 99999):05d}"
        record["address"] = address
    record["tags"] = rng.sample(TAGS, rng.choice([0, 0, 1, 1, 1, 2, 2, 3, 4]))
    record["visits"] = int(rng.expovariate(1 / 40))
    return record


def write_customers(count):
    with open(OUT / "customers.jsonl", "w", encoding="utf-8") as out:
        for number in range(1, count + 1):
            out.write(json.dumps(customer(number), ensure_ascii=False, separators=(",", ":")))
            out.write("\n")


def csv_field(text):
    if any(c in text for c in ',"\r\n'):
        return '"' + text.replace('"', '""') + '"'
    return text


def write_orders(count, customers):
    notes = ["", "", "", "", "leave at the door", 'call "before" delivery',
             "gift wrap, please", "second floor\nring twice"]
    with open(OUT / "orders.csv", "w", encoding="utf-8", newline="") as out:
        out.write("order_id:int64,customer_id:int64,product,quantity:int32,"
                  "unit_price:float64,status,shipped:bool,note\r\n")
        for number in range(1, count + 1):
            status = rng.choice(STATUS)
            price = "" if rng.random() < 0.03 else f"{rng.uniform(2, 120):.2f}"
            fields = [str(number), str(rng.randint(1, customers)), rng.choice(PRODUCTS),
                      str(rng.randint(1, 12)), price, status,
                      "true" if status in ("shipped", "delivered", "returned") else "false",
                      rng.choice(notes)]
            out.write(",".join(csv_field(f) for f in fields) + "\r\n")


def write_schema():
    schema = {"age": "uint8", "visits": "uint32", "signup_year": "int16", "score": "float32"}
    (OUT / "customers.schema.json").write_text(json.dumps(schema, indent=2) + "\n")


if __name__ == "__main__":
    OUT.mkdir(exist_ok=True)
    write_customers(3000)
    write_orders(2000, 3000)
    write_schema()
