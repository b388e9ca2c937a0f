#!/usr/bin/python3
"""The other side of the spreadsheet tests: another implementation reads what the program
wrote, writes what the program must read, and builds damaged workbooks.

    sheet_peer.py read-xlsx FILE        openpyxl: the first sheet as JSON (values, types,
                                        number formats, frozen pane, column widths)
    sheet_peer.py read-xls FILE         xlrd: the first sheet of an .xls file as JSON
    sheet_peer.py write-xlsx FILE [1904] openpyxl: a bank print log with numbers, dates,
                                        times, shared strings and one inline string
    sheet_peer.py write-times FILE      openpyxl: a bank print log with times far outside
                                        the calendar (±1e19) in time-formatted cells
    sheet_peer.py write-xls-times FILE  xlwt: the same as an .xls workbook (numbers only)
    sheet_peer.py xls-dimensions FILE   xlwt: a small .xls whose sheet says it has 65536 rows
                                        and 256 columns
    sheet_peer.py write-forms FILE      a workbook written by hand in the XML forms a reader
                                        meets: prefixes, a BOM, CR LF, comments, processing
                                        instructions, CDATA, entities, character references,
                                        empty elements, rich text with a phonetic run
    sheet_peer.py bad-xlsx CASE FILE    a damaged workbook: bomb, lying-size, no-sheet,
                                        missing-sheet-part, string-past-end, million-rows,
                                        deep-sheet (8,000,000 nested elements, 56 KB
                                        zipped), deep-value, deep-strings, deep-styles,
                                        deep-rels, huge-cell and huge-string (a text of
                                        64 MiB), long-cell and long-string (40,000
                                        characters, after 1,000 good rows), entities (a
                                        DTD whose entities grow a billionfold),
                                        blank-padded (a good sheet with 100 MiB of blanks
                                        between its rows), shared-amplified (4,000 rows of
                                        14 cells that all name one shared string of 32,767
                                        characters, 9 KB zipped), shared-repeat (the same
                                        form, 50 rows naming a string of 1,000), shared-1400
                                        and shared-700 (100 and 50 rows naming the string of
                                        32,767: 1,400 and 700 cells, 5.7 and 4.2 KB), many-sheets
                                        (160,000 sheets whose ids name no worksheet but the
                                        last), most-sheets (the same with 65,535),
                                        many-styles (2,000,000 styles naming one format
                                        code of 1,000,000 characters), row-overflow (a row
                                        numbered 2147483647 and
                                        rows without numbers after it), zip64-bomb (bomb
                                        with its sizes in ZIP64 fields)
    sheet_peer.py xls-shared CASE FILE  xlwt: shared-amplified (with a string of 4,000
                                        characters), shared-repeat or shared-11200 (800 rows
                                        naming a string of 4,000) as an .xls workbook (one
                                        SST entry named by every cell)
    sheet_peer.py write-dates FILE      openpyxl: numbers in date, time and date-time
                                        formatted cells, in and out of the calendar
    sheet_peer.py write-xls-dates FILE  xlwt: the same as an .xls workbook
    sheet_peer.py zip64 FILE            write-xlsx's workbook with every size and place in
                                        its central directory in ZIP64 fields
    sheet_peer.py bad-xls CASE FILE     an xlwt workbook with an impossible compound file:
                                        name-0, name-2, name-64 (no terminating zero),
                                        name-ffff, directory-on-stream, byte-order, cutoff,
                                        fat-count, mini-fat-count, root-type, sector-loop
    sheet_peer.py bad-xls-stream CASE FILE  an xlwt workbook stream in a sound compound file,
                                        with records libfreexl reads past: dimensions-short,
                                        label-short, format-short, dimensions-far; or with
                                        cells it loses the text of: label-outside (a LABEL
                                        in the workbook's globals), label-twice,
                                        label-then-number, dimensions-twice, nested-chart,
                                        orphan-part (a sheet no BOUNDSHEET names),
                                        twin-sheets (two BOUNDSHEETs naming one sheet),
                                        chart-text-twice and chart-date-twice (a chart
                                        sheet naming again a text cell, a date cell); and
                                        chart-series (a chart sheet naming a cell as value
                                        and as category, as they do)
    sheet_peer.py xls-long N FILE       xlwt: a sound workbook whose one cell holds N
                                        characters (over 8,200 its string runs on over two
                                        CONTINUE records)
    sheet_peer.py comment N FILE [fake] write-xlsx's workbook with a zip comment of N bytes
                                        (at most 65,535); with "fake", the comment starts
                                        with an end of central directory record of its own
    sheet_peer.py zip-method M FILE     write-xlsx's workbook with every part stored as it
                                        is and marked with compression method M (8: deflated)
    sheet_peer.py to-shared IN OUT      an openpyxl workbook with its texts moved into shared
                                        strings, as spreadsheet applications write them
    sheet_peer.py far-row FILE          openpyxl: the address book's titles and one cell, at
                                        row 200,001 (2 KB)
    sheet_peer.py units N FILE          openpyxl: the address book's titles and N units
"""
import datetime
import io
import json
import struct
import sys
import zipfile


def read_xlsx(path):
    import openpyxl

    wb = openpyxl.load_workbook(path)
    ws = wb.worksheets[0]
    rows = []
    for row in ws.iter_rows():
        rows.append([{"v": c.value, "t": c.data_type, "f": c.number_format} for c in row])
    widths = {k: v.width for k, v in ws.column_dimensions.items()}
    print(json.dumps({"rows": rows, "freeze": ws.freeze_panes, "widths": widths}, default=str))


def read_xls(path):
    import xlrd

    book = xlrd.open_workbook(path)
    sheet = book.sheet_by_index(0)
    rows = [sheet.row_values(r) for r in range(sheet.nrows)]
    print(json.dumps({"encoding": book.encoding, "rows": rows}))


def write_xlsx(path, epoch1904):
    import openpyxl

    wb = openpyxl.Workbook()
    if epoch1904:
        from openpyxl.utils.datetime import CALENDAR_MAC_1904

        wb.epoch = CALENDAR_MAC_1904
    ws = wb.active
    header = ("打印日期,打印时间,票据日期,票据名称,票据类型,模版类型,是否作废,票据号码,金额,货币名称,票据用途,"
              "付款人名称,付款人账号,付款人银行,收款人名称,收款人账号,收款人银行,收款人行号,附加信息,密码").split(",")
    ws.append(header)
    ws.append([datetime.date(2024, 3, 5), datetime.time(10, 20, 30), datetime.datetime(2024, 3, 6, 8, 0, 1),
               "支票甲", "支票类", "转账支票", None, 12345, 1234.5, "人民币", "货款",
               "北京甲", "1234567890123456789", "工行", "INLINE", "0012345", "建行", 102100099996, "备注", "123456"])
    ws.append([datetime.date(1900, 1, 1), 0.5, datetime.date(1999, 12, 31), "支票甲", "支票类", "转账支票", "作废",
               7, -0.25, "人民币", "说\"明\",逗号", None, None, None, "上海乙", None, None, None, None, None])
    # a time typed as a plain number in the 打印时间 column, and a bool
    ws["B3"].number_format = "General"
    ws["S3"] = True
    ws["A2"].number_format = "yyyy-mm-dd"
    ws["C2"].number_format = "yyyy/m/d h:mm:ss"
    ws["C3"].number_format = 'yyyy"年"m"月"d"日"'
    buffer = io.BytesIO()
    wb.save(buffer)
    # One cell as an inline string, as other writers leave them.
    source = zipfile.ZipFile(io.BytesIO(buffer.getvalue()))
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as out:
        for item in source.infolist():
            data = source.read(item.filename)
            if item.filename == "xl/worksheets/sheet1.xml":
                text = data.decode("utf-8")
                start = text.index('<c r="O2"')
                end = text.index("</c>", start) + 4
                text = text[:start] + '<c r="O2" t="inlineStr"><is><r><t>收款</t></r><r><t xml:space="preserve">人 丙</t></r><rPh><t>ピン</t></rPh></is></c>' + text[end:]
                data = text.encode("utf-8")
            out.writestr(item, data)


PRINT_LOG_HEADER = ("打印日期,打印时间,票据日期,票据名称,票据类型,模版类型,是否作废,票据号码,金额,货币名称,票据用途,"
                    "付款人名称,付款人账号,付款人银行,收款人名称,收款人账号,收款人银行,收款人行号,附加信息,密码").split(",")
# (打印日期, 打印时间, 打印时间's number format): the times that cannot be a time of day
TIME_ROWS = [(1e19, 1e19, "hh:mm:ss"), (45356, -1e19, "hh:mm:ss"), (45356, 1e19, "General"),
             (45356, 0.75, "hh:mm:ss")]


def write_times(path):
    import openpyxl

    wb = openpyxl.Workbook()
    ws = wb.active
    ws.append(PRINT_LOG_HEADER)
    for r, (date, time, time_format) in enumerate(TIME_ROWS, start=2):
        ws.append([date, time, None, "支票甲", "支票类", "转账支票", None, r])
        ws.cell(r, 1).number_format = "yyyy-mm-dd"
        ws.cell(r, 2).number_format = time_format
    wb.save(path)


def write_xls_times(path):
    # libfreexl gives only its own text for date and time cells, so the .xls holds the
    # times as plain numbers: the import turns those of the 打印时间 column into times.
    import xlwt

    wb = xlwt.Workbook(encoding="utf-8")
    ws = wb.add_sheet("Sheet1")
    for c, title in enumerate(PRINT_LOG_HEADER):
        ws.write(0, c, title)
    for r, (date, time, _) in enumerate(TIME_ROWS, start=1):
        for c, value in enumerate([date, time, None, "支票甲", "支票类", "转账支票", None, r + 1]):
            if value is not None:
                ws.write(r, c, value)
    wb.save(path)


CONTENT_TYPES = (
    '<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
    '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
    '<Default Extension="xml" ContentType="application/xml"/></Types>'
)
ROOT_RELS = (
    '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
    '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" '
    'Target="xl/workbook.xml"/></Relationships>'
)
WORKBOOK = (
    '<?xml version="1.0" encoding="UTF-8"?><workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" '
    'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets>'
    '<sheet name="Sheet1" sheetId="1" r:id="rId1"/></sheets></workbook>'
)
WORKBOOK_NO_SHEET = WORKBOOK.replace('<sheet name="Sheet1" sheetId="1" r:id="rId1"/>', "")
WORKBOOK_RELS = (
    '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
    '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" '
    'Target="worksheets/sheet1.xml"/>'
    '<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" '
    'Target="sharedStrings.xml"/></Relationships>'
)
SHARED = (
    '<?xml version="1.0" encoding="UTF-8"?><sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" '
    'count="2" uniqueCount="2"><si><t>单位名称</t></si><si><t>北京甲</t></si></sst>'
)
SHEET_HEAD = (
    '<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">'
    "<sheetData>"
)
SHEET_TAIL = "</sheetData></worksheet>"


def package(path, sheet=None, workbook=WORKBOOK, stream_sheet=None, parts=None):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, allowZip64=True) as z:
        z.writestr("[Content_Types].xml", CONTENT_TYPES)
        z.writestr("_rels/.rels", ROOT_RELS)
        z.writestr("xl/workbook.xml", workbook)
        z.writestr("xl/_rels/workbook.xml.rels", (parts or {}).get("xl/_rels/workbook.xml.rels", WORKBOOK_RELS))
        z.writestr("xl/sharedStrings.xml", (parts or {}).get("xl/sharedStrings.xml", SHARED))
        for name, text in (parts or {}).items():
            if name not in ("xl/_rels/workbook.xml.rels", "xl/sharedStrings.xml"):
                z.writestr(name, text)
        if sheet is not None:
            z.writestr("xl/worksheets/sheet1.xml", sheet)
        if stream_sheet is not None:
            with z.open("xl/worksheets/sheet1.xml", "w", force_zip64=True) as out:
                stream_sheet(out)


def write_forms(path):
    NS = 'xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main"'
    sheet = ('\ufeff<?xml version="1.0" encoding="UTF-8"?>\r\n<!-- written by hand -->\r\n'
             '<x:worksheet ' + NS + '><x:sheetData>\r\n'
             '<x:row r="1"><x:c r="A1" t="inlineStr"><x:is><x:t>单位名称</x:t></x:is></x:c>'
             "<x:c r='B1' t='str'><x:v>a&amp;b &lt;c&gt; &quot;&apos; &#x4E2D;&#25991;</x:v></x:c></x:row>\r\n"
             '<x:row r="2"><x:c r="A2" t="s"><x:v>0</x:v></x:c><x:c r="B2"/>'
             '<x:c r="C2" t="inlineStr"><x:is><x:r><x:t>甲</x:t></x:r><x:r><x:t xml:space="preserve"> 乙</x:t></x:r>'
             '<x:rPh sb="0" eb="1"><x:t>コウ</x:t></x:rPh></x:is></x:c>'
             '<x:c r="D2" t="str"><x:v><![CDATA[<原样&amp;>]]></x:v></x:c><x:c r="E2"><x:v>1.5</x:v></x:c>'
             '<x:c r="F2" t="s"><x:v>1</x:v></x:c></x:row>\r\n'
             '<?pi between rows?><x:row r="4" ><x:c r="A4" t="str" ><x:v>一\r\n二&#13;&#10;三</x:v></x:c></x:row>\r\n'
             '</x:sheetData></x:worksheet>\r\n')
    strings = ('<x:sst ' + NS + '><x:si><x:t>北京</x:t></x:si><x:si/></x:sst>')
    types = CONTENT_TYPES.replace("</Types>", "".join(
        '<Override PartName="/xl/%s" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.%s+xml"/>'
        % part for part in (("workbook.xml", "sheet.main"), ("worksheets/sheet1.xml", "worksheet"),
                            ("sharedStrings.xml", "sharedStrings"))) + "</Types>")
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml", types)
        z.writestr("_rels/.rels", ROOT_RELS)
        z.writestr("xl/workbook.xml", WORKBOOK)
        z.writestr("xl/_rels/workbook.xml.rels", WORKBOOK_RELS)
        z.writestr("xl/worksheets/sheet1.xml", sheet.encode("utf-8"))
        z.writestr("xl/sharedStrings.xml", strings)


def zip64_central(data):
    """Every central directory entry with all ones in its size and place fields and the real
    values in a ZIP64 extra field, as some writers make them whatever the sizes."""
    end = data.rindex(b"PK\x05\x06")
    count, size, start = struct.unpack("<HII", data[end + 10:end + 20])
    central = b""
    p = start
    for _ in range(count):
        fields = list(struct.unpack("<IHHHHHHIIIHHHHHII", data[p:p + 46]))
        name_size, extra_size, comment_size = fields[10], fields[11], fields[12]
        rest = data[p + 46:p + 46 + name_size + extra_size + comment_size]
        name, extra, comment = rest[:name_size], rest[name_size:name_size + extra_size], rest[name_size + extra_size:]
        real = struct.pack("<QQQ", fields[9], fields[8], fields[16])
        extra = struct.pack("<HH", 1, len(real)) + real + extra
        fields[2] = 45
        fields[8] = fields[9] = fields[16] = 0xFFFFFFFF
        fields[11] = len(extra)
        central += struct.pack("<IHHHHHHIIIHHHHHII", *fields) + name + extra + comment
        p += 46 + name_size + extra_size + comment_size
    tail = data[end:end + 12] + struct.pack("<II", len(central), start) + data[end + 20:]
    return data[:start] + central + tail


ADDRESS_BOOK_HEADER = "单位名称,单位简称,银行账号,开户银行,行号,邮政编码,省,市县,区,详细地址,联系人,单位电话,单位传真,联系人手机".split(",")
# rows, characters of the one string every cell of them names
SHARED_FORMS = {"shared-amplified": (4000, 32767), "shared-repeat": (50, 1000), "shared-1400": (100, 32767),
                "shared-700": (50, 32767), "shared-11200": (800, 4000)}


def shared_sheet(rows, length):
    """The address book's titles, then rows whose 14 cells all name one long shared string."""
    strings = "".join("<si><t>%s</t></si>" % t for t in ADDRESS_BOOK_HEADER) + "<si><t>%s</t></si>" % ("长" * length)
    sst = ('<?xml version="1.0" encoding="UTF-8"?><sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">'
           + strings + "</sst>")
    head = "<row>" + "".join('<c t="s"><v>%d</v></c>' % i for i in range(14)) + "</row>"
    row = "<row>" + '<c t="s"><v>14</v></c>' * 14 + "</row>"
    return SHEET_HEAD + head + row * rows + SHEET_TAIL, sst


def with_shared_strings(source, path, sheet, sst):
    """The workbook `source` (a zip file) with the given sheet and shared strings, its
    other parts as they are."""
    ns = "http://schemas.openxmlformats.org/"
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as out:
        for item in source.infolist():
            data = source.read(item.filename)
            if item.filename == "xl/worksheets/sheet1.xml":
                data = sheet.encode()
            elif item.filename == "xl/_rels/workbook.xml.rels":
                data = data.replace(b"</Relationships>", ('<Relationship Id="rIdS" Type="%sofficeDocument/2006/'
                                    'relationships/sharedStrings" Target="sharedStrings.xml"/></Relationships>'
                                    % ns).encode())
            elif item.filename == "[Content_Types].xml":
                data = data.replace(b"</Types>", b'<Override PartName="/xl/sharedStrings.xml" ContentType="'
                                    b'application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"'
                                    b"/></Types>")
            out.writestr(item, data)
        out.writestr("xl/sharedStrings.xml", sst)


def openpyxl_package(path, sheet, sst):
    """An openpyxl workbook (its styles, theme and properties) holding the given sheet and
    shared strings, as a spreadsheet application writes them."""
    import openpyxl

    buffer = io.BytesIO()
    openpyxl.Workbook().save(buffer)
    with_shared_strings(zipfile.ZipFile(buffer), path, sheet, sst)


def to_shared(source_path, path):
    """An openpyxl workbook (inline strings) with its texts moved into shared strings."""
    import re

    source = zipfile.ZipFile(source_path)
    sheet = source.read("xl/worksheets/sheet1.xml").decode()
    index = {}

    def shared(m):
        i = index.setdefault(m.group(2), len(index))
        return '<c r="%s" t="s"><v>%d</v></c>' % (m.group(1), i)

    sheet = re.sub(r'<c r="([A-Z]+[0-9]+)" t="inlineStr"><is><t>(.*?)</t></is></c>', shared, sheet)
    sst = ('<?xml version="1.0" encoding="UTF-8"?><sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/'
           '2006/main" uniqueCount="%d">' % len(index) + "".join("<si><t>%s</t></si>" % t for t in index) + "</sst>")
    with_shared_strings(source, path, sheet, sst)


def bad_xlsx(case, path):
    good = SHEET_HEAD + '<row r="1"><c r="A1" t="s"><v>0</v></c></row><row r="2"><c r="A2" t="s"><v>1</v></c></row>' + SHEET_TAIL
    if case == "bomb":
        # 300 MiB of blanks inside the sheet, a few hundred kilobytes zipped
        def blanks(out):
            out.write(SHEET_HEAD.encode())
            chunk = b" " * (1 << 20)
            for _ in range(300):
                out.write(chunk)
            out.write(SHEET_TAIL.encode())

        package(path, stream_sheet=blanks)
    elif case == "lying-size":
        # The sheet says it inflates to 10 bytes; it inflates to 8 MiB.
        package(path, sheet=SHEET_HEAD + " " * (8 << 20) + good[len(SHEET_HEAD):])
        data = bytearray(open(path, "rb").read())
        name = b"xl/worksheets/sheet1.xml"
        at = 0
        while True:
            at = data.find(name, at)
            if at < 0:
                break
            if data[at - 30:at - 26] == b"PK\x03\x04":
                data[at - 30 + 22:at - 30 + 26] = (10).to_bytes(4, "little")
            elif data[at - 46:at - 42] == b"PK\x01\x02":
                data[at - 46 + 24:at - 46 + 28] = (10).to_bytes(4, "little")
            at += 1
        open(path, "wb").write(bytes(data))
    elif case == "no-sheet":
        package(path, sheet=good, workbook=WORKBOOK_NO_SHEET)
    elif case == "missing-sheet-part":
        package(path)
    elif case == "string-past-end":
        package(path, sheet=good.replace('<c r="A2" t="s"><v>1</v>', '<c r="A2" t="s"><v>2</v>'))
    elif case == "deep-sheet":
        # "<a>" 8,000,000 deep between the sheet's rows: 56 MB that zip to 56 KB.
        depth = 8000000

        def nested(out):
            out.write(SHEET_HEAD.encode())
            for piece in (b"<a>", b"</a>"):
                chunk = piece * 1000000
                for _ in range(depth // 1000000):
                    out.write(chunk)
            out.write(good[len(SHEET_HEAD):].encode())

        package(path, stream_sheet=nested)
    elif case.startswith("deep-"):
        # Nesting far past any real workbook's in the other parts a reader takes in.
        deep = "<x>" * 100000 + "</x>" * 100000
        if case == "deep-value":
            package(path, sheet=good.replace("<v>1</v>", "<v>" + deep + "1</v>"))
        elif case == "deep-strings":
            package(path, sheet=good, parts={"xl/sharedStrings.xml": SHARED.replace("<si><t>北京甲</t></si>",
                                                                                    "<si>" + deep + "<t>北京甲</t></si>")})
        elif case == "deep-styles":
            rels = WORKBOOK_RELS.replace("</Relationships>",
                                         '<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/'
                                         'officeDocument/2006/relationships/styles" Target="styles.xml"/>'
                                         "</Relationships>")
            package(path, sheet=good, parts={"xl/_rels/workbook.xml.rels": rels,
                                             "xl/styles.xml": "<styleSheet>" + deep + "</styleSheet>"})
        elif case == "deep-rels":
            package(path, sheet=good, parts={"xl/_rels/workbook.xml.rels":
                                             WORKBOOK_RELS.replace("</Relationships>", deep + "</Relationships>")})
        else:
            raise SystemExit("unknown case " + case)
    elif case in ("huge-cell", "huge-string"):
        # A text of 64 MiB, a few hundred kilobytes zipped.
        def huge(out, head, tail):
            out.write(head.encode())
            chunk = b"x" * (1 << 20)
            for _ in range(64):
                out.write(chunk)
            out.write(tail.encode())

        if case == "huge-cell":
            package(path, stream_sheet=lambda out: huge(
                out, good[:-len(SHEET_TAIL)] + '<row r="3"><c r="A3" t="inlineStr"><is><t>', "</t></is></c></row>" +
                SHEET_TAIL))
        else:
            strings = SHARED.replace("</sst>", "<si><t>" + "x" * (64 << 20) + "</t></si></sst>")
            package(path, sheet=good.replace('<c r="A2" t="s"><v>1</v>', '<c r="A2" t="s"><v>2</v>'),
                    parts={"xl/sharedStrings.xml": strings})
    elif case in ("long-cell", "long-string"):
        # 1,000 good rows, then one cell of 40,000 characters (a spreadsheet holds 32,767).
        rows = "".join('<row r="%d"><c r="A%d" t="inlineStr"><is><t>单位%d</t></is></c></row>' % (r, r, r)
                       for r in range(2, 1002))
        long_text = "长" * 40000
        if case == "long-cell":
            package(path, sheet=good[:-len(SHEET_TAIL)] + rows + '<row r="1002"><c r="A1002" t="inlineStr"><is><t>' +
                    long_text + "</t></is></c></row>" + SHEET_TAIL)
        else:
            package(path, sheet=good[:-len(SHEET_TAIL)] + rows + SHEET_TAIL,
                    parts={"xl/sharedStrings.xml": SHARED.replace("<si><t>北京甲</t></si>",
                                                                  "<si><t>" + long_text + "</t></si>")})
    elif case == "entities":
        laughs = "".join('<!ENTITY l%d "%s">' % (i, "&l%d;" % (i - 1) * 10) for i in range(1, 10))
        dtd = '<?xml version="1.0"?><!DOCTYPE worksheet [<!ENTITY l0 "lol">' + laughs + "]>"
        package(path, sheet=dtd + good.replace("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", "").replace(
            '<c r="A2" t="s"><v>1</v></c>', '<c r="A2" t="inlineStr"><is><t>&l9;</t></is></c>'))
    elif case == "blank-padded":
        def padded(out):
            out.write(good[:-len(SHEET_TAIL)].encode())
            chunk = b" " * (1 << 20)
            for _ in range(100):
                out.write(chunk)
            out.write(b'<row r="3"><c r="A3" t="s"><v>1</v></c></row>' + SHEET_TAIL.encode())

        package(path, stream_sheet=padded)
    elif case in ("shared-1400", "shared-700"):
        sheet, sst = shared_sheet(*SHARED_FORMS[case])
        openpyxl_package(path, sheet, sst)
    elif case in SHARED_FORMS:
        sheet, sst = shared_sheet(*SHARED_FORMS[case])
        package(path, sheet=sheet, parts={"xl/sharedStrings.xml": sst})
    elif case in ("many-sheets", "most-sheets"):
        count = 160000 if case == "many-sheets" else 65535
        sheets = "".join('<sheet name="S%d" sheetId="%d" r:id="s%d"/>' % (i, i + 1, i) for i in range(count - 1))
        sheets += '<sheet name="Last" sheetId="%d" r:id="r%d"/>' % (count, count - 2)
        rels = "".join('<Relationship Id="r%d" Type="http://schemas.openxmlformats.org/officeDocument/2006/'
                       'relationships/worksheet" Target="worksheets/sheet1.xml"/>' % i for i in range(count - 1))
        rels = WORKBOOK_RELS.replace("</Relationships>", rels + "</Relationships>").replace(
            'Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet"',
            'Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/chartsheet"')
        package(path, sheet=good, workbook=WORKBOOK.replace('<sheet name="Sheet1" sheetId="1" r:id="rId1"/>', sheets),
                parts={"xl/_rels/workbook.xml.rels": rels})
    elif case == "many-styles":
        # one format code of 1,000,000 characters named by 2,000,000 styles
        rels = WORKBOOK_RELS.replace("</Relationships>",
                                     '<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/'
                                     'officeDocument/2006/relationships/styles" Target="styles.xml"/>'
                                     "</Relationships>")

        def styles(out):
            out.write(b'<styleSheet><numFmts><numFmt numFmtId="170" formatCode="' + b"0" * 1000000 +
                      b'"/></numFmts><cellXfs>')
            chunk = b'<xf numFmtId="170"/>' * 100000
            for _ in range(20):
                out.write(chunk)
            out.write(b"</cellXfs></styleSheet>")

        package(path, sheet=good, parts={"xl/_rels/workbook.xml.rels": rels})
        with zipfile.ZipFile(path, "a", zipfile.ZIP_DEFLATED) as z:
            with z.open("xl/styles.xml", "w") as out:
                styles(out)
    elif case == "row-overflow":
        package(path, sheet=good[:-len(SHEET_TAIL)] + '<row r="2147483647"/><row/><row/>'
                '<row><c t="s"><v>1</v></c></row>' + SHEET_TAIL)
    elif case == "zip64-bomb":
        bad_xlsx("bomb", path)
        data = open(path, "rb").read()
        open(path, "wb").write(zip64_central(data))
    elif case == "million-rows":
        def rows(out):
            out.write(SHEET_HEAD.encode())
            out.write(b'<row r="1"><c r="A1" t="s"><v>0</v></c></row>')
            lines = []
            for r in range(2, 1048577):
                lines.append(b'<row r="%d"><c r="A%d" t="s"><v>1</v></c></row>' % (r, r))
                if len(lines) == 65536:
                    out.write(b"".join(lines))
                    lines = []
            out.write(b"".join(lines))
            out.write(SHEET_TAIL.encode())

        package(path, stream_sheet=rows)
    else:
        raise SystemExit("unknown case " + case)


def xls_shared(case, path):
    import xlwt

    rows, length = SHARED_FORMS[case]
    # libfreexl reads no string that runs on over more than one CONTINUE record right: the
    # .xls form names a string of 4,000 characters (224 million in all)
    length = min(length, 4000)
    wb = xlwt.Workbook(encoding="utf-8")
    ws = wb.add_sheet("Sheet1")
    for c, title in enumerate(ADDRESS_BOOK_HEADER):
        ws.write(0, c, title)
    text = "长" * length
    for r in range(1, rows + 1):
        for c in range(14):
            ws.write(r, c, text)
    wb.save(path)


# (number, shown as a date, shown as a time, shown as a date and time): numbers no date can
# stand for stay numbers in every format
DATE_ROWS = [45356, 45356.75, 0.5, 2958465, 2958465.99999, 2958465.999995, 2958466, -1, 1e19, 1e308]
DATE_FORMATS = ["yyyy-mm-dd", "hh:mm:ss", "yyyy-mm-dd hh:mm:ss"]


def write_dates(path):
    import openpyxl

    wb = openpyxl.Workbook()
    ws = wb.active
    ws.append(["日期", "时间", "日期时间"])
    for r, value in enumerate(DATE_ROWS, start=2):
        for c, number_format in enumerate(DATE_FORMATS, start=1):
            cell = ws.cell(r, c, value)
            cell.number_format = number_format
    wb.save(path)


def write_xls_dates(path):
    import xlwt

    wb = xlwt.Workbook(encoding="utf-8")
    ws = wb.add_sheet("Sheet1")
    for c, title in enumerate(["日期", "时间", "日期时间"]):
        ws.write(0, c, title)
    styles = [xlwt.easyxf(num_format_str=f) for f in DATE_FORMATS]
    for r, value in enumerate(DATE_ROWS, start=1):
        for c, style in enumerate(styles):
            ws.write(r, c, value, style)
    wb.save(path)


def xls_long(length, path):
    import xlwt

    wb = xlwt.Workbook(encoding="utf-8")
    ws = wb.add_sheet("Sheet1")
    ws.write(0, 0, ADDRESS_BOOK_HEADER[0])
    ws.write(1, 0, "长" * length)
    wb.save(path)


def with_comment(path, size, fake):
    write_xlsx(path, False)
    comment = b""
    if fake:
        # a record naming no directory, its comment running on past the end of the file
        comment = b"PK\x05\x06" + bytes(14) + struct.pack("<H", 0xFFFF)
    comment += b"c" * (size - len(comment))
    with zipfile.ZipFile(path, "a") as z:
        z.comment = comment


def with_method(path, method):
    buffer = io.BytesIO()
    write_xlsx(buffer, False)
    source = zipfile.ZipFile(buffer)
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED if method == 8 else zipfile.ZIP_STORED) as out:
        for item in source.infolist():
            out.writestr(item.filename, source.read(item.filename))
    if method in (0, 8):
        return
    # the method field of every local header and every central directory entry
    data = bytearray(open(path, "rb").read())
    for signature, field in ((b"PK\x03\x04", 8), (b"PK\x01\x02", 10)):
        at = data.find(signature)
        while at >= 0:
            struct.pack_into("<H", data, at + field, method)
            at = data.find(signature, at + 4)
    open(path, "wb").write(bytes(data))


def far_row(path):
    import openpyxl

    wb = openpyxl.Workbook()
    ws = wb.active
    ws.append(ADDRESS_BOOK_HEADER)
    ws.cell(200001, 1, "北京甲")
    wb.save(path)


def units(count, path):
    import openpyxl

    wb = openpyxl.Workbook(write_only=True)
    ws = wb.create_sheet()
    ws.append(ADDRESS_BOOK_HEADER)
    for n in range(1, count + 1):
        ws.append(["单位%d有限公司" % n, "单位%d" % n, "6222%015d" % n, "工商银行第%d支行" % n, "%012d" % n,
                   "100000", "北京", "海淀", "", "某路%d号" % n, "联系人%d" % n, "010-%08d" % n, "", ""])
    wb.save(path)


def compound(stream):
    """The smallest sound compound file holding `stream` as its Workbook stream."""
    stream = stream + b"\0" * max(0, 4096 - len(stream))
    size, sectors = len(stream), (len(stream) + 511) // 512
    fats = 1
    while fats * 128 < fats + 1 + sectors:
        fats += 1
    header = bytearray(512)
    header[0:8] = bytes.fromhex("D0CF11E0A1B11AE1")
    struct.pack_into("<HHHHH", header, 0x18, 0x3E, 3, 0xFFFE, 9, 6)
    struct.pack_into("<IIIIIIIII", header, 0x28, 0, fats, fats, 0, 4096, 0xFFFFFFFE, 0, 0xFFFFFFFE, 0)
    for i in range(109):
        struct.pack_into("<I", header, 0x4C + 4 * i, i if i < fats else 0xFFFFFFFF)
    fat = bytearray()
    for i in range(fats * 128):
        if i < fats:
            value = 0xFFFFFFFD
        elif i == fats or i == fats + sectors:
            value = 0xFFFFFFFE
        elif i < fats + sectors:
            value = i + 1
        else:
            value = 0xFFFFFFFF
        fat += struct.pack("<I", value)
    directory = bytearray(512)
    for n, name, kind, child, start, length in ((0, "Root Entry", 5, 1, 0xFFFFFFFE, 0),
                                                (1, "Workbook", 2, 0xFFFFFFFF, fats + 1, size)):
        encoded = (name + "\0").encode("utf-16-le")
        directory[n * 128:n * 128 + len(encoded)] = encoded
        struct.pack_into("<HBBIII", directory, n * 128 + 0x40, len(encoded), kind, 1, 0xFFFFFFFF, 0xFFFFFFFF, child)
        struct.pack_into("<II", directory, n * 128 + 0x74, start, length)
    for n in (2, 3):
        struct.pack_into("<III", directory, n * 128 + 0x44, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF)
    return bytes(header) + bytes(fat) + bytes(directory) + stream + b"\0" * (sectors * 512 - size)


LEAK_CASES = ("label-outside", "label-twice", "label-then-number", "dimensions-twice", "nested-chart",
              "orphan-part", "twin-sheets", "chart-series", "chart-text-twice", "chart-date-twice")


def bad_xls_stream(case, path):
    """An xlwt workbook whose workbook stream holds records libfreexl reads past (in a sound
    compound file): after a record of 256 bytes, whose bytes it still holds, a DIMENSIONS,
    LABEL or FORMAT record cut short; a DIMENSIONS whose last row and column lie far out."""
    import xlwt

    wb = xlwt.Workbook(encoding="utf-8")
    ws = wb.add_sheet("Sheet1")
    for c, title in enumerate(ADDRESS_BOOK_HEADER):
        ws.write(0, c, title)
    ws.write(1, 0, "北京甲")
    if case == "chart-date-twice":
        ws.write(1, 1, datetime.date(2024, 3, 5), xlwt.easyxf(num_format_str="yyyy-mm-dd"))
    buffer = io.BytesIO()
    wb.save(buffer)
    data = buffer.getvalue()
    start = (struct.unpack("<I", data[0x30:0x34])[0] + 1) * 512 + 128
    sector, length = struct.unpack("<II", data[start + 0x74:start + 0x7C])
    stream = data[(sector + 1) * 512:(sector + 1) * 512 + length]
    records = []
    at = 0
    while at + 4 <= len(stream):
        kind, size = struct.unpack("<HH", stream[at:at + 4])
        if kind == 0 and size == 0:
            break
        records.append([kind, bytearray(stream[at + 4:at + 4 + size])])
        at += 4 + size
    stale = [0x1234, bytearray(b"\xff\x7f" * 128)]
    sheet = [i for i, (kind, _) in enumerate(records) if kind == 0x0809][1]
    dimensions = next(i for i, (kind, _) in enumerate(records) if kind == 0x0200)
    codepage = next(i for i, (kind, _) in enumerate(records) if kind == 0x0042)
    if case == "dimensions-short":
        records[dimensions + 1:dimensions + 1] = [stale, [0x0200, bytearray()]]
    elif case == "label-short":
        records[dimensions + 1:dimensions + 1] = [stale, [0x0204, bytearray(stale[1][:9])]]
    elif case == "format-short":
        records[codepage + 1:codepage + 1] = [stale, [0x041E, bytearray(stale[1][:5])]]
    elif case == "dimensions-far":
        records[dimensions + 1:dimensions + 1] = [[0x0200, bytearray(stale[1][:14])]]
    elif case in LEAK_CASES:
        # Shapes that lose libfreexl the text it copied for a cell (a LABEL of two
        # characters: 17 bytes), and a chart sheet whose series data name one cell twice as
        # chart sheets do (values, then categories).
        def label(row, column, text):
            return [0x0204, bytearray(struct.pack("<HHHHB", row, column, 15, len(text), 0) + text.encode("latin-1"))]

        def number(row, column, value, xf=15):
            return [0x0203, bytearray(struct.pack("<HHHd", row, column, xf, value))]

        def part(kind, body):
            return [[0x0809, bytearray(struct.pack("<HHHHII", 0x0600, kind, 0x0DBB, 0x07CC, 0, 6))]] + body + \
                [[0x000A, bytearray()]]

        last_cell = max(i for i, (kind, _) in enumerate(records) if kind == 0x00FD)
        dims = [0x0200, bytearray(struct.pack("<IIHHH", 0, 2, 0, 2, 0))]
        if case == "label-outside":
            records[codepage + 1:codepage + 1] = [label(1, 1, "ab")]
        elif case == "label-twice":
            records[last_cell + 1:last_cell + 1] = [label(1, 1, "ab"), label(1, 1, "cd")]
        elif case == "label-then-number":
            records[last_cell + 1:last_cell + 1] = [label(1, 1, "ab"), number(1, 1, 1.5)]
        elif case == "dimensions-twice":
            records[dimensions + 1:dimensions + 1] = [[0x0200, bytearray(records[dimensions][1])]]
        elif case == "nested-chart":
            records[last_cell + 1:last_cell + 1] = part(0x0020, [])
        elif case == "orphan-part":
            records += part(0x0010, [dims, label(1, 0, "ab")])
        elif case == "twin-sheets":
            sheets_at = next(i for i, (kind, _) in enumerate(records) if kind == 0x0085)
            records[sheets_at + 1:sheets_at + 1] = [[0x0085, bytearray(records[sheets_at][1])]]
            sheet += 1
        else:
            series = [number(0, 0, 1.0), label(0, 0, "ab")]
            if case == "chart-text-twice":
                series = [label(0, 0, "ab"), number(0, 0, 2.0)]
            elif case == "chart-date-twice":
                # a value in the date format of the sheet's cell B2 (the last XF), then a category
                xfs = sum(1 for kind, _ in records if kind == 0x00E0)
                series = [number(0, 0, 45356.0, xfs - 1), label(0, 0, "ab")]
            sheets_at = next(i for i, (kind, _) in enumerate(records) if kind == 0x0085)
            chart = bytearray(struct.pack("<IBBB", 0, 0, 2, 6) + b"\x00Chart1")
            records[sheets_at + 1:sheets_at + 1] = [[0x0085, chart]]
            sheet += 1
            records += part(0x0020, [dims] + series)
    else:
        raise SystemExit("unknown case " + case)
    out = b""
    places = []
    for kind, body in records:
        places.append(len(out))
        out += struct.pack("<HH", kind, len(body)) + bytes(body)
    out = bytearray(out)
    # The BOUNDSHEET records name the parts after the globals, in their order.
    parts = [places[i] for i, (kind, _) in enumerate(records) if kind == 0x0809][1:]
    named = [place for place, (kind, _) in zip(places, records) if kind == 0x0085]
    if case == "orphan-part":
        parts = parts[:1]
    elif case == "twin-sheets":
        parts = parts * 2
    for place, target in zip(named, parts):
        struct.pack_into("<I", out, place + 4, target)
    open(path, "wb").write(compound(bytes(out)))


def bad_xls(case, path):
    """An xlwt workbook whose compound file holds one impossible field."""
    import xlwt

    wb = xlwt.Workbook(encoding="utf-8")
    ws = wb.add_sheet("Sheet1")
    for c, title in enumerate(ADDRESS_BOOK_HEADER):
        ws.write(0, c, title)
    ws.write(1, 0, "北京甲")
    buffer = io.BytesIO()
    wb.save(buffer)
    data = bytearray(buffer.getvalue())
    directory = (struct.unpack("<I", data[0x30:0x34])[0] + 1) * 512
    workbook = directory + 128  # the stream's entry, after the root's

    def put(fmt, at, value):
        struct.pack_into(fmt, data, at, value)

    if case.startswith("name-"):
        size = int(case[5:], 16) if case == "name-ffff" else int(case[5:])
        if size == 64:
            data[workbook:workbook + 64] = ("Workbook" * 4).encode("utf-16-le")
        put("<H", workbook + 0x40, size)
    elif case == "directory-on-stream":
        put("<I", 0x30, struct.unpack("<I", data[workbook + 0x74:workbook + 0x78])[0])
    elif case == "byte-order":
        put("<H", 0x1C, 0x1234)
    elif case == "cutoff":
        put("<I", 0x38, 0)
    elif case == "fat-count":
        put("<I", 0x2C, 0xFFFFFFFF)
    elif case == "mini-fat-count":
        put("<I", 0x40, 0xFFFFFFFF)
    elif case == "root-type":
        put("<B", directory + 0x42, 1)
    elif case == "sector-loop":
        # the stream's chain turns back to its first sector
        start = struct.unpack("<I", data[workbook + 0x74:workbook + 0x78])[0]
        fat = (struct.unpack("<I", data[0x4C:0x50])[0] + 1) * 512
        put("<I", fat + 4 * (start + 1), start)
    else:
        raise SystemExit("unknown case " + case)
    open(path, "wb").write(bytes(data))


def main():
    command = sys.argv[1]
    if command == "read-xlsx":
        read_xlsx(sys.argv[2])
    elif command == "read-xls":
        read_xls(sys.argv[2])
    elif command == "write-xlsx":
        write_xlsx(sys.argv[2], len(sys.argv) > 3 and sys.argv[3] == "1904")
    elif command == "write-times":
        write_times(sys.argv[2])
    elif command == "write-xls-times":
        write_xls_times(sys.argv[2])
    elif command == "xls-dimensions":
        write_xls_times(sys.argv[2])
        data = bytearray(open(sys.argv[2], "rb").read())
        at = data.find(b"\x00\x02\x0e\x00")  # DIMENSIONS, BIFF8
        data[at + 4:at + 18] = (0).to_bytes(4, "little") + (65536).to_bytes(4, "little") + \
            (0).to_bytes(2, "little") + (256).to_bytes(2, "little") + bytes(2)
        open(sys.argv[2], "wb").write(bytes(data))
    elif command == "write-forms":
        write_forms(sys.argv[2])
    elif command == "bad-xlsx":
        bad_xlsx(sys.argv[2], sys.argv[3])
    elif command == "xls-shared":
        xls_shared(sys.argv[2], sys.argv[3])
    elif command == "write-dates":
        write_dates(sys.argv[2])
    elif command == "write-xls-dates":
        write_xls_dates(sys.argv[2])
    elif command == "zip64":
        write_xlsx(sys.argv[2], False)
        data = open(sys.argv[2], "rb").read()
        open(sys.argv[2], "wb").write(zip64_central(data))
    elif command == "bad-xls":
        bad_xls(sys.argv[2], sys.argv[3])
    elif command == "bad-xls-stream":
        bad_xls_stream(sys.argv[2], sys.argv[3])
    elif command == "xls-long":
        xls_long(int(sys.argv[2]), sys.argv[3])
    elif command == "comment":
        with_comment(sys.argv[3], int(sys.argv[2]), len(sys.argv) > 4 and sys.argv[4] == "fake")
    elif command == "zip-method":
        with_method(sys.argv[3], int(sys.argv[2]))
    elif command == "to-shared":
        to_shared(sys.argv[2], sys.argv[3])
    elif command == "far-row":
        far_row(sys.argv[2])
    elif command == "units":
        units(int(sys.argv[2]), sys.argv[3])
    else:
        raise SystemExit("unknown command " + command)


if __name__ == "__main__":
    main()
