#!/usr/bin/env python3
"""An independent reader and editor of the address book file.

dump FILE            prints the books, entries and decoded property values as JSON
add FILE BOOK N=V..  appends an entry with the properties N=V to the book titled
                     BOOK, coding new property names into the vocabulary
"""
import json
import sys
import xml.etree.ElementTree as ET


def vocabulary(root):
    element = root.find("Vocabluary")
    names = {}
    if element is not None:
        for child in element:
            names[child.tag] = child.text or ""
    return names


def own_text(element):
    return (element.text or "").strip()


def read_entry(element, names):
    entry = {"attributes": dict(element.attrib), "properties": {}}
    for child in element:
        name = names.get(child.tag, child.tag)
        value = {"text": own_text(child)}
        for attribute in ("C", "A"):
            if attribute in child.attrib:
                value[attribute] = child.attrib[attribute]
        for part in child:
            value[names.get(part.tag, part.tag)] = own_text(part)
        entry["properties"][name] = value
    return entry


def read_book(element, names):
    book = {"title": element.get("title"), "books": [], "entries": []}
    for child in element:
        if child.tag == "Book":
            book["books"].append(read_book(child, names))
        elif child.tag == "Entries":
            book["entries"] += [read_entry(e, names) for e in child if e.tag == "Entry"]
    return book


def find_book(element, title):
    if element.get("title") == title:
        return element
    for child in element.findall("Book"):
        found = find_book(child, title)
        if found is not None:
            return found
    return None


def code_of(root, name):
    element = root.find("Vocabluary")
    codes = {}
    for child in element:
        codes.setdefault((child.text or "").lower(), child.tag)
    if name.lower() in codes:
        return codes[name.lower()]
    code = "p%d" % len(list(element))
    ET.SubElement(element, code).text = name
    return code


def main(arguments):
    tree = ET.parse(arguments[1])
    root = tree.getroot()
    if arguments[0] == "dump":
        print(json.dumps({"title": root.get("title"),
                          "book": read_book(root.find("Book"), vocabulary(root))}, indent=1))
        return 0
    if arguments[0] == "add":
        book = find_book(root.find("Book"), arguments[2])
        entries = book.find("Entries")
        if entries is None:
            entries = ET.SubElement(book, "Entries")
        entry = ET.SubElement(entries, "Entry")
        for pair in arguments[3:]:
            name, value = pair.split("=", 1)
            ET.SubElement(entry, code_of(root, name)).text = value
        tree.write(arguments[1], encoding="utf-8", xml_declaration=False)
        return 0
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
