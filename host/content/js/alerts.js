// @ts-check
// A problem shown where it happened (above the list, in the volumes panel,
// in a form): it says what failed and what to do, and stays until the user
// dismisses it or the same place has a newer one.

export class Alert {
    /**
     * @param {HTMLElement} element holds .alert-text and a .alert-dismiss button
     * @param {() => void} [onDismissed] where the focus goes afterwards
     */
    constructor(element, onDismissed = () => {}) {
        this.element = element;
        this.text = /** @type {HTMLElement} */ (element.querySelector('.alert-text'));
        element.querySelector('.alert-dismiss')?.addEventListener('click', () => {
            this.hide();
            onDismissed();
        });
    }

    /** @param {string} text */
    show(text) {
        this.text.textContent = text;
        this.element.hidden = false;
    }

    hide() {
        this.element.hidden = true;
    }
}
