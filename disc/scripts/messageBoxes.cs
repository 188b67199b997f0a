// The dialogs through which the console asks the player (the save store when a save is damaged
// or space is short): an OK box, a Yes/No box and a popup without buttons, found by their names.
// The asker fills in the text control "<dialog>_Text" and sets the callback fields of the
// dialog; a button takes the dialog off the screen, then runs its field.
//
// While a box shows, the pad moves among its buttons only and B gives the safe answer; the
// screen's own order comes back when the box goes. A Yes/No box starts on No, which never
// deletes anything.
//
// The disc's own boxes lie above the screens (layer 1): a screen shown after a box, such as the
// profiles screen after a profile that could not be saved, goes in under it, and its order is
// the one the pad gets back when the box goes.

setText("ok", "OK", "Aceptar");
setText("yes", "Yes", "Sí");
setText("no", "No", "No");

// A full-screen dialog (it takes every click) with a panel for the text and the buttons.
function MessageBox::make(%name)
{
   %dialog = new GuiControl(%name) {
      class = "MessageBoxDialog"; profile = "GuiDefaultProfile"; position = "0 0"; extent = "640 480";
   };
   %panel = new GuiControl() { profile = "ZPanel"; position = "70 130"; extent = "500 220"; };
   %dialog.add(%panel);
   %panel.add(new GuiBitmapTextExtCtrl(%name @ "_Text") {
      profile = "ZText"; position = "20 18"; extent = "460 140"; font = "fonts/menu.fnt"; align = "center";
      color = "0.92 0.92 0.88 1";
   });
   %dialog.panel = %panel;
   %dialog.buttonCount = 0;
   return %dialog;
}

// A button of the box that answers with the dialog's field %field; %key is its label's text.
function MessageBox::addButton(%dialog, %x, %key, %field)
{
   %b = Screen::plainButton(%dialog.panel, %x, 174, 120, 32, "",
                            "MessageBox::answer(" @ %dialog.getName() @ ", \"" @ %field @ "\");");
   %b.textKey = %key;
   %dialog.button[%dialog.buttonCount] = %b;
   %dialog.buttonCount++;
}

function MessageBox::answer(%dialog, %field)
{
   if (!isObject(%dialog))
      return;
   %callback = %dialog.getFieldValue(%field);
   Canvas.popDialog(%dialog);
   if (%callback !$= "")
      eval(%callback);
}

// The pad's order of the screen below is kept aside while a box shows (boxes may open over
// boxes, so the orders stack).
function MessageBoxDialog::onWake(%this)
{
   %d = $NavSaved::depth + 0;
   $NavSaved::count[%d] = $Nav::count;
   $NavSaved::focus[%d] = $Nav::focus;
   $NavSaved::back[%d] = $Screen::back;
   for (%i = 0; %i < $Nav::count; %i++)
      $NavSaved::item[%d, %i] = $Nav::item[%i];
   $NavSaved::dialog[%d] = %this;
   $NavSaved::depth = %d + 1;
   %this.takePad();
}

// The pad moves among the box's buttons.
function MessageBoxDialog::takePad(%this)
{
   Nav::reset();
   if (%this.buttonCount <= 0)
   {
      $Screen::back = "";
      return;
   }
   // The safe answer (the last button: OK or No) comes first in the pad's order and takes B.
   for (%i = %this.buttonCount - 1; %i >= 0; %i--)
   {
      %b = %this.button[%i];
      %b.setText(tr(%b.textKey));
      Nav::add(%b);
   }
   Nav::focusOn(0);
   $Screen::back = "Nav::focusOn(0); Nav::press();";
}

// A screen shown while boxes are up: its order (just made) and its B wait under the first box,
// and the top box keeps the pad.
function MessageBox::underNewScreen(%back)
{
   $NavSaved::count[0] = $Nav::count;
   for (%i = 0; %i < $Nav::count; %i++)
      $NavSaved::item[0, %i] = $Nav::item[%i];
   $NavSaved::focus[0] = -1;
   $NavSaved::back[0] = %back;
   %top = $NavSaved::dialog[$NavSaved::depth - 1];
   if (isObject(%top))
      %top.takePad();
}

function MessageBoxDialog::onSleep(%this)
{
   Nav::unmark();
   if ($NavSaved::depth <= 0)
      return;
   %d = $NavSaved::depth - 1;
   $NavSaved::depth = %d;
   $Nav::count = $NavSaved::count[%d];
   for (%i = 0; %i < $Nav::count; %i++)
      $Nav::item[%i] = $NavSaved::item[%d, %i];
   $Screen::back = $NavSaved::back[%d];
   $Nav::focus = -1;
   if ($NavSaved::focus[%d] >= 0)
      Nav::focusOn($NavSaved::focus[%d]);
}

MessageBox::make("MessageBoxOKDlg");
MessageBox::addButton(MessageBoxOKDlg, 190, "ok", "callback");

MessageBox::make("MessageBoxYesNoDlg");
MessageBox::addButton(MessageBoxYesNoDlg, 110, "yes", "yesCallback");
MessageBox::addButton(MessageBoxYesNoDlg, 270, "no", "noCallback");

MessageBox::make("MessageBoxOKCancelDlg");
MessageBox::addButton(MessageBoxOKCancelDlg, 110, "ok", "callback");
MessageBox::addButton(MessageBoxOKCancelDlg, 270, "cancel", "cancelCallback");

MessageBox::make("MessagePopupDlg");

// The disc's own questions and notices go through the same boxes. A box already up (the save
// store's, or an earlier notice) is answered first: the new one waits on top of it.
function MessageBox::tell(%text, %callback)
{
   echo("box: " @ %text);
   MessageBoxOKDlg_Text.setText(%text);
   MessageBoxOKDlg.callback = %callback;
   Canvas.pushDialog(MessageBoxOKDlg, 1);
}

function MessageBox::ask(%text, %yes, %no)
{
   echo("box: " @ %text);
   MessageBoxYesNoDlg_Text.setText(%text);
   MessageBoxYesNoDlg.yesCallback = %yes;
   MessageBoxYesNoDlg.noCallback = %no;
   Canvas.pushDialog(MessageBoxYesNoDlg, 1);
}
