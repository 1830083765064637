#!/usr/bin/env python3
# -*- coding: utf-8 -*-
"""Writes the demo's help files (demo/lang/korvane.pdf and korvane_en.pdf):
small PDF documents in Helvetica that the station's help window shows.
    tools/mkhelp.py [OUTPUT_FOLDER]
"""
import os
import sys

PAGES = {
    "korvane.pdf": ("Korvane - Kurzhilfe zur Demo", [
        ("Die Jobliste", [
            "Das Hauptfenster zeigt die Plätze der Tische A und D im Raster und im Tischbild.",
            "Eine Platte kommt auf einen Platz: ihren Namen in die Spalte Name tippen, sie aus",
            "der Dateiliste auf das Tischbild ziehen, oder Datei > Öffnen mit ldf/DEMO.kvj.",
            "Stückzahl in der Spalte # setzen, dann F2 \"A aktiv\" (F3 \"D aktiv\"): die",
            "simulierte Steuerung fährt die Teile ab und zählt die Stückzahl herunter.",
        ]),
        ("Tasten", [
            "F1 Editor    F2 A aktiv    F3 D aktiv    F4 Einrichten    F5 Laser",
            "F7 Sauger    F11 PLC-Fenster.  Im Editor führt Bereich > Jobliste zurück.",
        ]),
        ("Anmelden und Zugriffsstufe", [
            "Die Schaltfläche mit dem Schlüssel rechts in der Meldezeile fragt nach dem",
            "Passwort. Die Demo-Steuerung kennt SUNRISE (Stufe 1), EVENING (Stufe 2) und",
            "CUSTOMER (Stufe 3); je kleiner die Zahl, desto mehr ist erlaubt.",
            "Datei > Datenrücksicherung erfordert Stufe 2 oder kleiner.",
        ]),
        ("Extras", [
            "Das Menü Extras startet die Programme aus conf/EXTRAS.MNU, je Sprache ein",
            "Abschnitt. Ein Programm, das fehlt, wird mit Namen gemeldet.",
        ]),
        ("Sprache", [
            "Im Editor schaltet Optionen > Optionen > Sprache alle offenen Fenster um.",
        ]),
    ]),
    "korvane_en.pdf": ("Korvane - Quick help for the demo", [
        ("The job list", [
            "The main window shows the places of tables A and D in the grid and the table picture.",
            "To put a panel on a place, type its name into the Name column, drag it from the",
            "file list onto the table picture, or use File > Open with ldf/DEMO.kvj.",
            "Set the count in column #, then F2 \"A active\" (F3 \"D active\"): the simulated",
            "control runs the parts and counts down.",
        ]),
        ("Keys", [
            "F1 Editor    F2 A active    F3 D active    F4 Setup    F5 Laser",
            "F7 Cups    F11 PLC window.  In the editor, Area > Job list goes back.",
        ]),
        ("Logging in and access level", [
            "The key button at the right of the message line asks for a password.",
            "The demo control knows SUNRISE (level 1), EVENING (level 2) and CUSTOMER",
            "(level 3); the lower the number, the more is allowed.",
            "File > Restore needs level 2 or lower.",
        ]),
        ("Extras", [
            "The Extras menu starts the programs of conf/EXTRAS.MNU, one section per",
            "language. A program that is missing is reported by its name.",
        ]),
        ("Language", [
            "In the editor, Options > Options > Language switches every open window.",
        ]),
    ]),
}


def escape(text):
    return text.replace("\\", "\\\\").replace("(", "\\(").replace(")", "\\)")


def content(title, sections):
    ops = ["BT", "/F2 18 Tf", "56 780 Td", "(%s) Tj" % escape(title), "ET"]
    y = 740
    for heading, lines in sections:
        ops += ["BT", "/F2 13 Tf", "56 %d Td" % y, "(%s) Tj" % escape(heading), "ET"]
        y -= 20
        for line in lines:
            ops += ["BT", "/F1 11 Tf", "56 %d Td" % y, "(%s) Tj" % escape(line), "ET"]
            y -= 15
        y -= 12
    return "\n".join(ops).encode("cp1252")


def pdf(title, sections):
    stream = content(title, sections)
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] "
        b"/Resources << /Font << /F1 4 0 R /F2 5 0 R >> >> /Contents 6 0 R >>",
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >>",
        b"<< /Length %d >>\nstream\n" % len(stream) + stream + b"\nendstream",
    ]
    out = bytearray(b"%PDF-1.4\n")
    offsets = []
    for n, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % n + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for o in offsets:
        out += b"%010d 00000 n \n" % o
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    return bytes(out)


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "demo", "lang")
    for name, (title, sections) in PAGES.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(pdf(title, sections))


if __name__ == "__main__":
    main()
