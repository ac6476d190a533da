"""Makes the single-file web page: the page's script, with the WebAssembly core in it as base64,
put inline where the source page loads tavrel.js, so that the page needs no other file.

    make_page.py SOURCE.html CORE.wasm OUT.html
"""
import base64
import os
import sys

SCRIPT_TAG = '<script src="tavrel.js"></script>'
CORE_MARK = '@CORE_WASM_BASE64@'


def main(source_html, core_wasm, out_html):
    with open(source_html) as page_file:
        page = page_file.read()
    with open(os.path.join(os.path.dirname(source_html), 'tavrel.js')) as script_file:
        script = script_file.read()
    with open(core_wasm, 'rb') as core_file:
        core = base64.b64encode(core_file.read()).decode('ascii')
    if page.count(SCRIPT_TAG) != 1 or script.count(CORE_MARK) != 1:
        sys.exit('make_page: the page must load tavrel.js once and the script name the core once')
    page = page.replace(SCRIPT_TAG, '<script>\n' + script.replace(CORE_MARK, core) + '</script>')
    with open(out_html, 'w') as out:
        out.write(page)


if __name__ == '__main__':
    if len(sys.argv) != 4:
        sys.exit(__doc__.strip())
    main(*sys.argv[1:])
