"""What the end-to-end tests do in the web client as a user would."""
import json


def js(text):
    return json.dumps(text)


def row(path):
    # The inner quoting is CSS's: characters beyond ASCII stand as they are.
    return f"document.querySelector('#files tr[data-path=' + {js(json.dumps(path, ensure_ascii=False))} + ']')"


def copy_in_page(browser, source, target, listed=True):
    """Starts a copy through the page; the number of its job when listed."""
    count = "document.querySelectorAll('#jobs li.job').length"
    before = browser.evaluate(count)
    browser.evaluate(f"{row(source)}.querySelector('button.copy').click()")
    browser.wait_for("!document.getElementById('copy-form').hidden", "the copy form shows")
    browser.evaluate(f"document.getElementById('copy-target').value = {js(target)}")
    browser.evaluate("document.getElementById('copy-start').click()")
    if not listed:
        return None
    browser.wait_for(f"{count} > {before}", "the copy is listed")
    return browser.evaluate("Number(document.querySelector('#jobs li.job').dataset.job)")
