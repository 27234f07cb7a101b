"""What the end-to-end tests do in the web client as a user would."""
import json


def js(text):
    return json.dumps(text)


def row(path):
    # The inner quoting is CSS's: characters beyond ASCII stand as they are.
    return f"document.querySelector('#files tr[data-path=' + {js(json.dumps(path, ensure_ascii=False))} + ']')"


def row_selector(path):
    """The CSS selector of the row of path (for Browser.click)."""
    return f"#files tr[data-path={json.dumps(path, ensure_ascii=False)}]"


def open_folder_row(browser, path):
    """Opens the folder of a row by a click on its name."""
    browser.wait_for(row(path), f"{path} is listed")
    browser.click(row_selector(path) + " .item-name")


def row_command(browser, path, command):
    """Runs a command of a row's "⋯" menu with the mouse."""
    browser.wait_for(row(path), f"{path} is listed")
    browser.click(row_selector(path) + " button.more")
    entry = f"#menu [data-command={js(command)}]"
    browser.wait_for(f"!document.getElementById('menu').hidden && document.querySelector({js(entry)})",
                     f"the menu offers {command}")
    browser.click(entry)


def copy_in_page(browser, source, target, listed=True):
    """Starts a copy through the page; the number of its job when listed."""
    count = "document.querySelectorAll('#jobs li.job').length"
    before = browser.evaluate(count)
    row_command(browser, source, "copy")
    browser.wait_for("!document.getElementById('copy-form').hidden", "the copy form shows")
    browser.evaluate(f"document.getElementById('copy-target').value = {js(target)}")
    browser.evaluate("document.getElementById('copy-start').click()")
    if not listed:
        return None
    browser.wait_for(f"{count} > {before}", "the copy is listed")
    return browser.evaluate("Number(document.querySelector('#jobs li.job').dataset.job)")
