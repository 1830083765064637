#!/usr/bin/env python3
# -*- coding: utf-8 -*-
"""Writes the demo's help files (demo/lang/korvane.pdf, korvane_en.pdf and one
per further language of the options): small PDF documents in Helvetica that
the station's help window shows. Each is written in its language's code page,
as the station reads that language's texts: Windows-1250 for Czech, else
Windows-1252.
    tools/mkhelp.py [OUTPUT_FOLDER]
"""
import os
import struct
import sys
import zlib

# The control's language codes, as the demo's control is told them.
CODES = "GR Deutsch, UK English, SP Espanol, FR Français, IT Italiano, CZ Ceska."
COMMAND = "echo 'lang FR' | socat - UNIX-CONNECT:<%s>/run/control.sock"

PAGES = {
    "korvane.pdf": ("Deutsch", "Korvane - Kurzhilfe zur Demo", [
        ("Die Jobliste", [
            "Das Hauptfenster zeigt die Plätze der Tische A und D im Raster und im Tischbild.",
            "Eine Platte kommt auf einen Platz: ihren Namen in die Spalte Name tippen, sie aus",
            "der Dateiliste auf das Tischbild ziehen, oder {open} mit ldf/DEMO.kvj.",
            "Stückzahl in der Spalte # setzen, dann F2 \"A aktiv\" (F3 \"D aktiv\"): die",
            "simulierte Steuerung fährt die Teile ab und zählt die Stückzahl herunter.",
        ]),
        ("Tasten", [
            "F1 Editor    F2 A aktiv    F3 D aktiv    F4 Einrichten    F5 Laser",
            "F7 Sauger    F11 PLC-Fenster.  Im Editor führt {back} zurück.",
        ]),
        ("Anmelden und Zugriffsstufe", [
            "Die Schaltfläche mit dem Schlüssel rechts in der Meldezeile fragt nach dem",
            "Passwort. Die Demo-Steuerung kennt SUNRISE (Stufe 1), EVENING (Stufe 2) und",
            "CUSTOMER (Stufe 3); je kleiner die Zahl, desto mehr ist erlaubt.",
            "{restore} erfordert Stufe 2 oder kleiner.",
        ]),
        ("{extras}", [
            "Das Menü {extras} startet die Programme aus conf/EXTRAS.MNU, je Sprache ein",
            "Abschnitt. Ein Programm, das fehlt, wird mit Namen gemeldet.",
        ]),
        ("Sprache", [
            "Die Steuerung gibt die Sprache vor: Jobliste und Handbetrieb folgen dem Sprachcode,",
            "den sie meldet, auch nach jeder Unterbrechung der Verbindung. Im Editor schaltet",
            "{language} alle Fenster um, bis die Steuerung ihren Code wieder meldet.",
            "Die Demo-Steuerung meldet beim Start (make run) die Sprache der Demo (in den",
            "Optionen mit Sichern gespeichert). Eine andere sagt man ihr so:",
            COMMAND % "Demo-Ordner",
            "Codes: " + CODES,
        ]),
    ]),
    "korvane_en.pdf": ("English", "Korvane - Quick help for the demo", [
        ("The job list", [
            "The main window shows the places of tables A and D in the grid and the table picture.",
            "To put a panel on a place, type its name into the Name column, drag it from the",
            "file list onto the table picture, or use {open} with ldf/DEMO.kvj.",
            "Set the count in column #, then F2 \"A active\" (F3 \"D active\"): the simulated",
            "control runs the parts and counts down.",
        ]),
        ("Keys", [
            "F1 Editor    F2 A active    F3 D active    F4 Setup    F5 Laser",
            "F7 Cups    F11 PLC window.  In the editor, {back} goes back.",
        ]),
        ("Logging in and access level", [
            "The key button at the right of the message line asks for a password.",
            "The demo control knows SUNRISE (level 1), EVENING (level 2) and CUSTOMER",
            "(level 3); the lower the number, the more is allowed.",
            "{restore} needs level 2 or lower.",
        ]),
        ("{extras}", [
            "The {extras} menu starts the programs of conf/EXTRAS.MNU, one section per",
            "language. A program that is missing is reported by its name.",
        ]),
        ("Language", [
            "The control's language leads: the job list and the manual window follow the",
            "language code the control reports, also after every break of the link.",
            "In the editor, {language} switches every window until the control",
            "reports its code again. The demo control reports the demo's language when make run",
            "starts it (saved with Save in the options). To tell it another:",
            COMMAND % "demo folder",
            "Codes: " + CODES,
        ]),
    ]),
    "korvane_es.pdf": ("Espanol", "Korvane - Ayuda rápida de la demo", [
        ("La lista de trabajos", [
            "La ventana principal muestra los puestos de las mesas A y D en la tabla y en la imagen",
            "de la mesa. Para colocar una pieza en un puesto, escriba su nombre en la columna",
            "Nombre, arrástrela desde la lista de archivos a la imagen de la mesa, o use",
            "{open} con ldf/DEMO.kvj. Ponga la cantidad en la columna # y pulse F2",
            "\"A activa\" (F3 \"D activa\"): el control simulado mecaniza las piezas y descuenta.",
        ]),
        ("Teclas", [
            "F1 Editor    F2 A activa    F3 D activa    F4 Preparación    F5 Láser",
            "F7 Ventosas    F11 ventana PLC.  En el editor, {back} vuelve.",
        ]),
        ("Inicio de sesión y nivel de acceso", [
            "El botón de la llave a la derecha de la línea de mensajes pide una contraseña.",
            "El control de la demo conoce SUNRISE (nivel 1), EVENING (nivel 2) y CUSTOMER",
            "(nivel 3); cuanto menor el número, más se permite.",
            "{restore} requiere el nivel 2 o menor.",
        ]),
        ("{extras}", [
            "El menú {extras} inicia los programas de conf/EXTRAS.MNU, una sección por idioma.",
            "Un programa que falta se indica por su nombre.",
        ]),
        ("Idioma", [
            "Manda el idioma del control: la lista de trabajos y el modo manual siguen el",
            "código de idioma que informa el control, también tras cada corte de la conexión.",
            "En el editor, {language} cambia todas las ventanas hasta que el control",
            "vuelve a informar su código. El control de la demo informa al arrancar (make run) el",
            "idioma de la demo (guardado con Guardar en las opciones). Para indicarle otro:",
            COMMAND % "carpeta de la demo",
            "Códigos: " + CODES,
        ]),
    ]),
    "korvane_fr.pdf": ("Français", "Korvane - Aide rapide de la démo", [
        ("La liste des travaux", [
            "La fenêtre principale montre les postes des tables A et D dans la grille et l'image",
            "de la table. Pour poser un panneau sur un poste, tapez son nom dans la colonne Nom,",
            "faites-le glisser de la liste des fichiers sur l'image de la table, ou utilisez",
            "{open} avec ldf/DEMO.kvj. Saisissez la quantité dans la colonne #, puis",
            "F2 \"A active\" (F3 \"D active\") : la commande simulée usine les pièces et décompte.",
        ]),
        ("Touches", [
            "F1 Éditeur    F2 A active    F3 D active    F4 Réglage    F5 Laser",
            "F7 Ventouses    F11 fenêtre PLC.  Dans l'éditeur, {back} revient.",
        ]),
        ("Connexion et niveau d'accès", [
            "Le bouton à clé à droite de la ligne de messages demande un mot de passe.",
            "La commande de la démo connaît SUNRISE (niveau 1), EVENING (niveau 2) et CUSTOMER",
            "(niveau 3) ; plus le nombre est petit, plus il est permis.",
            "{restore} exige le niveau 2 ou moins.",
        ]),
        ("{extras}", [
            "Le menu {extras} lance les programmes de conf/EXTRAS.MNU, une section par langue.",
            "Un programme absent est signalé par son nom.",
        ]),
        ("Langue", [
            "La langue de la commande prime : la liste des travaux et le mode manuel suivent le",
            "code de langue que la commande signale, aussi après chaque coupure de la liaison.",
            "Dans l'éditeur, {language} change toutes les fenêtres jusqu'à ce que la commande",
            "signale à nouveau son code. La commande de la démo signale au démarrage (make run)",
            "la langue de la démo (enregistrée avec Enregistrer dans les options). Pour une autre :",
            COMMAND % "dossier de la démo",
            "Codes : " + CODES,
        ]),
    ]),
    "korvane_it.pdf": ("Italiano", "Korvane - Guida rapida della demo", [
        ("La lista lavori", [
            "La finestra principale mostra i posti dei piani A e D nella tabella e nell'immagine",
            "del piano. Per mettere un pannello su un posto, scriverne il nome nella colonna Nome,",
            "trascinarlo dalla lista dei file sull'immagine del piano, oppure {open} con",
            "ldf/DEMO.kvj. Impostare la quantità nella colonna #, poi F2 \"A attivo\" (F3",
            "\"D attivo\"): il controllo simulato lavora i pezzi e scala la quantità.",
        ]),
        ("Tasti", [
            "F1 Editor    F2 A attivo    F3 D attivo    F4 Attrezzaggio    F5 Laser",
            "F7 Ventose    F11 finestra PLC.  Nell'editor, {back} torna indietro.",
        ]),
        ("Accesso e livello di accesso", [
            "Il pulsante con la chiave a destra della riga dei messaggi chiede una password.",
            "Il controllo della demo conosce SUNRISE (livello 1), EVENING (livello 2) e CUSTOMER",
            "(livello 3); più piccolo il numero, più è permesso.",
            "{restore} richiede il livello 2 o inferiore.",
        ]),
        ("{extras}", [
            "Il menu {extras} avvia i programmi di conf/EXTRAS.MNU, una sezione per lingua.",
            "Un programma mancante viene segnalato con il suo nome.",
        ]),
        ("Lingua", [
            "Comanda la lingua del controllo: la lista lavori e il funzionamento manuale seguono",
            "il codice di lingua segnalato dal controllo, anche dopo ogni interruzione del",
            "collegamento. Nell'editor {language} cambia tutte le finestre finché il controllo",
            "non segnala di nuovo il suo codice. Il controllo della demo segnala all'avvio",
            "(make run) la lingua della demo (salvata con Salva nelle opzioni). Per un'altra:",
            COMMAND % "cartella della demo",
            "Codici: " + CODES,
        ]),
    ]),
    "korvane_cs.pdf": ("Ceska", "Korvane - Stručná nápověda k ukázce", [
        ("Seznam zakázek", [
            "Hlavní okno ukazuje místa stolů A a D v tabulce a na obrázku stolu. Deska se na místo",
            "dostane takto: napište její název do sloupce Název, přetáhněte ji ze seznamu souborů",
            "na obrázek stolu, nebo {open} s ldf/DEMO.kvj. Nastavte počet ve sloupci #,",
            "pak F2 \"A aktivní\" (F3 \"D aktivní\"): simulované řízení obrobí díly a odečítá počet.",
        ]),
        ("Klávesy", [
            "F1 Editor    F2 A aktivní    F3 D aktivní    F4 Seřízení    F5 Laser",
            "F7 Přísavky    F11 okno PLC.  V editoru vede {back} zpět.",
        ]),
        ("Přihlášení a úroveň přístupu", [
            "Tlačítko s klíčem vpravo na řádku hlášení se ptá na heslo.",
            "Řízení ukázky zná SUNRISE (úroveň 1), EVENING (úroveň 2) a CUSTOMER (úroveň 3);",
            "čím menší číslo, tím víc je dovoleno.",
            "{restore} vyžaduje úroveň 2 nebo menší.",
        ]),
        ("{extras}", [
            "Nabídka {extras} spouští programy z conf/EXTRAS.MNU, pro každý jazyk jeden oddíl.",
            "Program, který chybí, je ohlášen svým názvem.",
        ]),
        ("Jazyk", [
            "Rozhoduje jazyk řízení: seznam zakázek a ruční režim následují kód jazyka, který",
            "řízení hlásí, i po každém přerušení spojení. V editoru {language} přepne",
            "všechna okna, dokud řízení znovu neohlásí svůj kód. Řízení ukázky hlásí při startu",
            "(make run) jazyk ukázky (uložený tlačítkem Uložit v možnostech). Jiný mu řeknete:",
            COMMAND % "složka ukázky",
            "Kódy: " + CODES,
        ]),
    ]),
}

# The code page of a language's texts, as the station reads them: Czech is
# Windows-1250, every other language Windows-1252.
CODE_PAGES = {"Ceska": "cp1250"}

DEMO = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "demo")

# The menus the help names, as the windows design them: each a path of the
# designed texts, shown in the language as the station translates them.
MENUS = {
    "open": ("Datei", "\u00D6ffnen"),                       # the job list's
    "restore": ("Datei", "Datenr\u00FCcksicherung"),        # the job list's
    "back": ("Be&reich", "&Jobliste"),                       # the editor's
    "language": ("&Optionen", "&Optionen", "Sprache :"),     # the editor's, then the options' label
}


def ini_sections(path, code_page_of):
    """The sections of an INI file of the demo, each in its language's code
    page; the keys are Windows-1252 in all."""
    sections, current = {}, None
    for raw in open(path, "rb").read().split(b"\r\n"):
        if raw.startswith(b"[") and raw.endswith(b"]"):
            current = raw[1:-1].decode("cp1252")
            sections[current] = {}
        elif current is not None and not raw.startswith(b";") and b"=" in raw:
            key, value = raw.split(b"=", 1)
            sections[current][key.decode("cp1252")] = value.decode(code_page_of(current))
    return sections


def menu_names(language):
    """The menus as the station shows them in the language: the translation
    kit's words for the designed texts (KORVANE.LAN), the Extras menu's
    caption from conf/EXTRAS.MNU, without the accelerators' "&"."""
    lan = ini_sections(os.path.join(DEMO, "lang", "KORVANE.LAN"),
                       lambda s: CODE_PAGES.get(s, "cp1252")).get(language, {})

    def shown(text):
        said = lan.get(text, lan.get(text.replace("&", ""), text))
        return said.replace("&", "").rstrip(" :")

    names = {key: " > ".join(shown(t) for t in path) for key, path in MENUS.items()}
    extras = ini_sections(os.path.join(DEMO, "conf", "EXTRAS.MNU"), lambda s: CODE_PAGES.get(s, "cp1252"))
    names["extras"] = extras.get(language, extras.get("Items", {})).get("Caption", "Extras")
    return names

# Glyph names of the letters Windows-1250 holds where Windows-1252 holds others.
GLYPHS = {
    0x0102: "Abreve", 0x0103: "abreve", 0x0104: "Aogonek", 0x0105: "aogonek", 0x0106: "Cacute",
    0x0107: "cacute", 0x010C: "Ccaron", 0x010D: "ccaron", 0x010E: "Dcaron", 0x010F: "dcaron",
    0x0110: "Dcroat", 0x0111: "dcroat", 0x0118: "Eogonek", 0x0119: "eogonek", 0x011A: "Ecaron",
    0x011B: "ecaron", 0x0139: "Lacute", 0x013A: "lacute", 0x013D: "Lcaron", 0x013E: "lcaron",
    0x0141: "Lslash", 0x0142: "lslash", 0x0143: "Nacute", 0x0144: "nacute", 0x0147: "Ncaron",
    0x0148: "ncaron", 0x0150: "Ohungarumlaut", 0x0151: "ohungarumlaut", 0x0154: "Racute",
    0x0155: "racute", 0x0158: "Rcaron", 0x0159: "rcaron", 0x015A: "Sacute", 0x015B: "sacute",
    0x015E: "Scedilla", 0x015F: "scedilla", 0x0162: "Tcommaaccent", 0x0163: "tcommaaccent",
    0x0164: "Tcaron", 0x0165: "tcaron", 0x016E: "Uring", 0x016F: "uring", 0x0170: "Uhungarumlaut",
    0x0171: "uhungarumlaut", 0x0179: "Zacute", 0x017A: "zacute", 0x017B: "Zdotaccent",
    0x017C: "zdotaccent", 0x02C7: "caron", 0x02D8: "breve", 0x02D9: "dotaccent", 0x02DB: "ogonek",
    0x02DD: "hungarumlaut",
}


# Helvetica lacks the letters of Windows-1250 in the viewers' own fonts: a help
# in that code page embeds DejaVu Sans (fonts-dejavu-core), its headings drawn bold.
EMBEDDED_FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"


def ttf_tables(font):
    count = struct.unpack(">H", font[4:6])[0]
    tables = {}
    for i in range(count):
        tag, _, offset, length = struct.unpack(">4sIII", font[12 + 16 * i:28 + 16 * i])
        tables[tag.decode()] = font[offset:offset + length]
    return tables


def ttf_metrics(font):
    """Units per em, bounding box, ascent, descent and the advance of each
    Unicode character of the font's (3, 1) character map."""
    t = ttf_tables(font)
    units = struct.unpack(">H", t["head"][18:20])[0]
    bbox = struct.unpack(">hhhh", t["head"][36:44])
    ascent, descent = struct.unpack(">hh", t["hhea"][4:8])
    metrics = struct.unpack(">H", t["hhea"][34:36])[0]
    advances = [struct.unpack(">H", t["hmtx"][4 * i:4 * i + 2])[0] for i in range(metrics)]
    cmap = t["cmap"]
    glyphs = {}
    for i in range(struct.unpack(">H", cmap[2:4])[0]):
        platform, encoding, offset = struct.unpack(">HHI", cmap[4 + 8 * i:12 + 8 * i])
        if (platform, encoding) != (3, 1) or struct.unpack(">H", cmap[offset:offset + 2])[0] != 4:
            continue
        segments = struct.unpack(">H", cmap[offset + 6:offset + 8])[0] // 2
        at = offset + 14
        ends = struct.unpack(">%dH" % segments, cmap[at:at + 2 * segments])
        at += 2 * segments + 2
        starts = struct.unpack(">%dH" % segments, cmap[at:at + 2 * segments])
        at += 2 * segments
        deltas = struct.unpack(">%dh" % segments, cmap[at:at + 2 * segments])
        at += 2 * segments
        range_at = at
        ranges = struct.unpack(">%dH" % segments, cmap[at:at + 2 * segments])
        for k in range(segments):
            for c in range(starts[k], min(ends[k], 0xFFFE) + 1):
                if ranges[k] == 0:
                    g = (c + deltas[k]) & 0xFFFF
                else:
                    where = range_at + 2 * k + ranges[k] + 2 * (c - starts[k])
                    g = struct.unpack(">H", cmap[where:where + 2])[0]
                    g = (g + deltas[k]) & 0xFFFF if g else 0
                glyphs[c] = g
    advance = {c: advances[min(g, len(advances) - 1)] * 1000 // units for c, g in glyphs.items()}
    return units, bbox, ascent, descent, advance


def font_encoding(code_page):
    """The fonts' encoding: WinAnsi, with the bytes where the code page holds
    other letters named by their glyphs."""
    if code_page == "cp1252":
        return b"/WinAnsiEncoding"
    differences = []
    for byte in range(0x80, 0x100):
        try:
            char = bytes([byte]).decode(code_page)
        except UnicodeDecodeError:
            continue
        if char != bytes([byte]).decode("cp1252", errors="replace"):
            differences.append(b"%d /%s" % (byte, GLYPHS[ord(char)].encode()))
    return b"<< /Type /Encoding /BaseEncoding /WinAnsiEncoding /Differences [" + b" ".join(differences) + b"] >>"


def escape(text):
    return text.replace("\\", "\\\\").replace("(", "\\(").replace(")", "\\)")


def content(title, sections, code_page, bold, plain):
    ops = ["BT", "/F2 18 Tf"] + bold + ["56 780 Td", "(%s) Tj" % escape(title), "ET"]
    y = 740
    for heading, lines in sections:
        ops += ["BT", "/F2 13 Tf"] + bold + ["56 %d Td" % y, "(%s) Tj" % escape(heading), "ET"]
        y -= 20
        for line in lines:
            ops += ["BT", "/F1 11 Tf"] + plain + ["56 %d Td" % y, "(%s) Tj" % escape(line), "ET"]
            y -= 15
        y -= 12
    return "\n".join(ops).encode(code_page)


def embedded_font(code_page, encoding):
    """The font objects 4 (the font), 7 (its descriptor) and 8 (its file)."""
    font = open(EMBEDDED_FONT, "rb").read()
    _, bbox, ascent, descent, advance = ttf_metrics(font)
    widths = []
    for byte in range(32, 256):
        try:
            char = bytes([byte]).decode(code_page)
        except UnicodeDecodeError:
            char = " "
        widths.append(b"%d" % advance.get(ord(char), advance[32]))
    packed = zlib.compress(font, 9)
    return [
        b"<< /Type /Font /Subtype /TrueType /BaseFont /DejaVuSans /FirstChar 32 /LastChar 255 /Widths ["
        + b" ".join(widths) + b"] /Encoding " + encoding + b" /FontDescriptor 7 0 R >>",
        b"<< /Type /FontDescriptor /FontName /DejaVuSans /Flags 32 /FontBBox [%d %d %d %d] /ItalicAngle 0 "
        b"/Ascent %d /Descent %d /CapHeight %d /StemV 80 /FontFile2 8 0 R >>"
        % (bbox + (ascent, descent, ascent)),
        b"<< /Length %d /Length1 %d /Filter /FlateDecode >>\nstream\n" % (len(packed), len(font)) + packed
        + b"\nendstream",
    ]


def pdf(language, title, sections):
    code_page = CODE_PAGES.get(language, "cp1252")
    names = menu_names(language)
    sections = [(heading.format(**names), [line.format(**names) for line in lines]) for heading, lines in sections]
    encoding = font_encoding(code_page)
    embed = code_page != "cp1252"
    # the headings of the embedded font are drawn bold: filled and stroked
    stream = content(title, sections, code_page, ["2 Tr", "0.5 w"] if embed else [], ["0 Tr"] if embed else [])
    fonts = embedded_font(code_page, encoding) if embed else [
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding " + encoding + b" >>"]
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] "
        b"/Resources << /Font << /F1 4 0 R /F2 5 0 R >> >> /Contents 6 0 R >>",
        fonts[0],
        fonts[0] if embed else b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding " + encoding + b" >>",
        b"<< /Length %d >>\nstream\n" % len(stream) + stream + b"\nendstream",
    ] + fonts[1:]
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
    for name, (language, title, sections) in PAGES.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(pdf(language, title, sections))


if __name__ == "__main__":
    main()
