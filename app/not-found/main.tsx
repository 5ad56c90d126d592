import { mountDocument } from "../mount";
import Page from "./page";

mountDocument("/404", Page);
