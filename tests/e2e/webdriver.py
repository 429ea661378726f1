"""The calls of the browser helper that older tests were written against, now on Selenium
(chromium.py). New tests use the `chromium` fixture and Selenium's own calls instead."""
from __future__ import annotations

from pathlib import Path

from selenium.webdriver.common.by import By
from selenium.webdriver.remote.webelement import WebElement

from chromium import start_chromium, wait_for


class Browser:
    """Headless Chromium; use as a context manager. `driver` is the Selenium WebDriver."""

    def __init__(self, profile: Path):
        self.driver = start_chromium(profile)

    def open(self, url: str) -> None:
        self.driver.get(url)

    def find(self, css: str) -> WebElement | None:
        found = self.driver.find_elements(By.CSS_SELECTOR, css)
        return found[0] if found else None

    def wait_for(self, css: str, timeout: float = 20.0, text: str | None = None) -> WebElement:
        return wait_for(self.driver, css, timeout, text)

    def execute(self, script: str, *args):
        return self.driver.execute_script(script, *args)

    def displayed(self, element: WebElement) -> bool:
        return element.is_displayed()

    def text(self, element: WebElement) -> str:
        return element.text

    def type(self, element: WebElement, text: str) -> None:
        element.send_keys(text)

    def click(self, element: WebElement) -> None:
        element.click()

    def screenshot(self, path: Path) -> None:
        self.driver.save_screenshot(str(path))

    def __enter__(self) -> "Browser":
        return self

    def __exit__(self, *exc) -> None:
        self.driver.quit()
