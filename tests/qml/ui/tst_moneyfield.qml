import QtQuick
import QtTest
import Trelva.Pdv

Item {
    width: 400
    height: 200

    MoneyField {
        id: field
        width: 300
        label: "Valor recebido"
    }

    TestCase {
        name: "MoneyField"
        when: windowShown

        function init() {
            field.cents = 0
            field.forceActiveFocus()
        }

        function typeKeys(keys) {
            for (const key of keys)
                keyClick(key)
        }

        function test_digitsFillTheAmountFromTheRight() {
            compare(field.text, "0,00")
            const keys = [Qt.Key_1, Qt.Key_0, Qt.Key_0, Qt.Key_0, Qt.Key_0]
            const shown = ["0,01", "0,10", "1,00", "10,00", "100,00"]
            for (let i = 0; i < keys.length; ++i) {
                keyClick(keys[i])
                compare(field.text, shown[i])
                compare(field.cursorPosition, field.text.length)
            }
            compare(field.cents, 10000)

            keyClick(Qt.Key_Backspace)
            compare(field.text, "10,00")
            compare(field.cents, 1000)
        }

        function test_onlyDigitsCountAndAtMostTwelve() {
            typeKeys([Qt.Key_5, Qt.Key_A, Qt.Key_Comma, Qt.Key_Space])
            compare(field.text, "0,05")
            typeKeys(Array(13).fill(Qt.Key_9))
            compare(field.cents, 599999999999)
            compare(field.text, "5.999.999.999,99")
        }

        function test_showsAnAmountSetFromOutside() {
            field.cents = 123456
            compare(field.text, "1.234,56")
            keyClick(Qt.Key_7)
            compare(field.cents, 1234567)
        }

        function test_caretReturnsToTheEndAfterAClick() {
            field.cents = 123456
            mouseClick(field, 4, field.height / 2)
            compare(field.cursorPosition, field.text.length)
            keyClick(Qt.Key_Left)
            compare(field.cursorPosition, field.text.length)
        }

        function test_numericKeyboardWithoutHistoryAndATouchableHeight() {
            verify(field.inputMethodHints & Qt.ImhDigitsOnly)
            verify(field.inputMethodHints & Qt.ImhNoPredictiveText)
            verify(field.inputMethodHints & Qt.ImhSensitiveData)
            verify(field.height >= 44)
            compare(field.Accessible.name, "Valor recebido")
        }
    }
}
